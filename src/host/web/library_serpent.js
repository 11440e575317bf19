// The game's calls into the page (see web_page.h). The page's own code
// (site/page.js) does the work; these only hand over.
mergeInto(LibraryManager.library, {
  serpent_present: function (rgba, first, count) {
    Module.serpentPage.present(HEAPU8.subarray(rgba, rgba + 720 * 400 * 4), first, count);
  },
  serpent_present_color0: function (rgba, first, count) {
    Module.serpentPage.presentColor0(HEAPU8.subarray(rgba, rgba + 400 * 4), first, count);
  },
  serpent_audio_push: function (samples, count, rate) {
    Module.serpentPage.audioPush(HEAPU8.subarray(samples, samples + count), rate);
  },
  // The program is suspended (Asyncify) until the time is up or the page
  // wakes it for a key.
  serpent_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.serpentPage.sleep(ms, wakeUp);
    });
  },
  serpent_store_files: function (names, onlyNew) {
    const list = UTF8ToString(names).split('\n').filter(function (n) { return n; });
    return Asyncify.handleSleep(function (wakeUp) {
      Module.serpentPage.storeFiles(list, onlyNew !== 0).then(function () { wakeUp(0); },
        function () { wakeUp(1); });
    });
  },
  serpent_store_files_soon: function (names) {
    const list = UTF8ToString(names).split('\n').filter(function (n) { return n; });
    Module.serpentPage.storeFiles(list, false).catch(function () {});
  },
  serpent_table_save: function (phase) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.serpentPage.tableSave(phase).then(function () { wakeUp(); });
    });
  },
  serpent_entry_saved: function (name, sign, file) {
    Module.serpentPage.entrySaved(UTF8ToString(name), UTF8ToString(sign), UTF8ToString(file));
  },
  serpent_game_over: function (status, notes) {
    Module.serpentPage.gameOver(status, UTF8ToString(notes));
  },
});

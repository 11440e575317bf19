// The game's calls into the page (see web_page.h). The page's own code
// (site/page.js) does the work; these only hand over.
mergeInto(LibraryManager.library, {
  serpent_present: function (rgba, first, count) {
    Module.serpentPage.present(HEAPU8.subarray(rgba, rgba + 720 * 400 * 4), first, count);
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
  serpent_sync_files: function () {
    Module.serpentPage.syncFiles();
  },
  serpent_game_over: function (status, notes) {
    Module.serpentPage.gameOver(status, UTF8ToString(notes));
  },
});

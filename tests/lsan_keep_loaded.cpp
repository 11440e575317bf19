// In the ASan build only: libraries stay loaded until the process ends.
// SDL opens the GL and video libraries at run time and closes them again at
// SDL_Quit; what they kept for good is then reported as a leak from an
// "unknown module" that no suppression can name. With the library still
// mapped, its memory is reachable from its globals and is no leak; a real
// leak in a third-party library keeps the library's name for tests/lsan.supp.
// This definition takes the place of the C library's for every library that
// the program loads.
extern "C" int dlclose(void*) {
    return 0;
}

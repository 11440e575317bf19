#include "music/mod.h"

int16_t INIT_SOUND() {
    return -1;
}
void OPEN_MODULE(const char*) {}
int16_t ERROR_MODULE() {
    return 0;
}
void PLAY_MODULE() {}
uint8_t IS_MODPLAY() {
    return 0;
}
void STOP_MODULE() {}
void CLOSE_MODULE() {}
void EXIT_SOUND() {}

/*
 * Forwards the public calls to the loader, player and card code; only InitSound has steps of its
 * own.
 */
#include "music/mod.h"

#include "music/snd_mod.h"
#include "music/sound440.h"

void IRQInterrupt() {
    IRQInterrupt_ASM();
}
void TimerInterrupt() {
    TimerInterrupt_ASM();
}

int16_t InitSound() {
    // Cleared even when the reset then fails, so ERROR_MODULE gives 0 and only the -1 tells.
    ErrMod = kModOk;
    if (Reset_SBCard() != 1) return -1;
    SpeakerOn();
    SetIRQInterrupt(IRQInterrupt);
    SetTimeConstant(11000);
    return 0;
}

int16_t INIT_SOUND() {
    return InitSound();
}
void OPEN_MODULE(const char* modfile) {
    open_mod(modfile);
}
int16_t ERROR_MODULE() {
    return ErrMod;
}
void PLAY_MODULE() {
    periodisch_on();
}
uint8_t IS_MODPLAY() {
    return ModPlay;
}
void STOP_MODULE() {
    periodisch_off();
}
void CLOSE_MODULE() {
    free_mod();
}
void EXIT_SOUND() {
    ExitSound();
}

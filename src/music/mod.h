// The music's public interface: the eight operations the program entry calls
// to start, query and end the background module.
#pragma once

#include <cstdint>

// Resets the card, switches the speaker on, hooks its interrupt and sets the
// output rate. -1 when the card did not answer (then nothing else happens).
int16_t INIT_SOUND();
// Loads the module at `modfile`; a failure leaves its code for ERROR_MODULE.
void OPEN_MODULE(const char* modfile);
// 0 no error, 1 the file cannot be opened, 2 not enough memory.
int16_t ERROR_MODULE();
// Starts the song: first block mixed, timer at 50 Hz, first DMA block.
void PLAY_MODULE();
// 1 while the song plays.
uint8_t IS_MODPLAY();
// Stops the song and gives the timer back.
void STOP_MODULE();
// Releases the song's samples, play buffer and patterns.
void CLOSE_MODULE();
// Gives the card's interrupt back and switches the speaker off.
void EXIT_SOUND();

// The interrupt entry points: the card's end of block and the timer's tick.
void IRQInterrupt();
void TimerInterrupt();
int16_t InitSound();

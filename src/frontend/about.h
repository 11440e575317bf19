// The About screen behind the menu's a choice.
#pragma once

// Types out a few lines about the program, sweeps the date and waits for a
// key (about 14.4 s before the key is taken; keys typed meanwhile wait).
void About();

// Program entry and main menu: the start-up order, the menu with its access
// code for the cheat mode, and the farewell screen.
#include "frontend/mainmenu.h"

#include <cstdlib>
#include <ctime>

#include "frontend/about.h"
#include "frontend/highscor.h"
#include "frontend/settings.h"
#include "game/play.h"
#include "game/records.h"
#include "music/mod.h"
#include "platform/screen.h"
#include "music/sound440.h"
#include "screen/kv_uti.h"
#include "screen/kv_utic.h"
#include "screen/lines.h"

const char* titletxt = "===- Tangled Serpent -===";

namespace {

// The numbers on the command line are read as atol reads them. strtol gives
// the same value for every number a long holds and stays defined beyond.
long DecimalArg(const char* text) {
    return std::strtol(text, nullptr, 10);
}

// First column of a text centred the menu's way: one column left of the
// middle, as all the menu's and the About screen's centred texts are.
uint8_t CenterColumn(const char* text) {
    return static_cast<uint8_t>((79 - static_cast<int16_t>(mstrlen(text))) / 2 - 1);
}

void MenuLine(const char* text, uint8_t y) {
    WriteXY_noAttr(text, 33, y);
    PutAttributXY(0x02, 34, y);  // the letter between the brackets
}

void DrawMenu() {
    ClearScreen(' ', 0x0F);
    WriteXY_noAttr("The Quick-Tinkers", CenterColumn("The Quick-Tinkers"), 3);
    WriteXY_noAttr("present", CenterColumn("present"), 4);
    WriteXY(titletxt, 0x0E, CenterColumn(titletxt), 6);
    WriteXY(titletxt, 0x0E, CenterColumn(titletxt), 19);
    WriteXY_noAttr("programmed by", CenterColumn("programmed by"), 21);
    const char* handle = is_cheatmode_activ == 1 ? "* ZEB-RAK *" : "ZEB-RAK";
    WriteXY(handle, 0x04, CenterColumn(handle), 22);
    MenuLine("[N]ew Game", 11);
    MenuLine("[H]igh-Score", 12);
    MenuLine("[A]bout", 13);
    MenuLine("[Q]uit", 14);
    pc_screen(kScreenMenu);
}

// Waits for a key, keeping the wave line moving when no music plays.
void WaitForKeyWithLine() {
    while (IsKey() == 0) {
        if (nomusic == 1) showline();
    }
}

void ToggleCheatMode() {
    if (is_cheatmode_activ == 0) {
        Center_Rahmen_Text("  You ashole - Cheat-Mode is now active!  ", 1, 0x0F, ' ', 0x1E);
        is_cheatmode_activ = 1;
    } else {
        Center_Rahmen_Text("  Cheat-Mode is now deactive!  ", 1, 0x0F, ' ', 0x1E);
        is_cheatmode_activ = 0;
    }
    pc_screen(kScreenAnyKey);
    WaitForKeyWithLine();
    WaitKey();  // dismisses the message and selects nothing, not even q
}

}  // namespace

int16_t Menu() {
    int16_t cheatpos = 0;
    const int16_t cheatlen = static_cast<int16_t>(mstrlen(cheat));
    DrawMenu();
    for (;;) {
        if (IsKey() == 0) {
            if (nomusic == 1) showline();
            continue;
        }
        const uint8_t c = static_cast<uint8_t>(WaitKey() & 0xFF);
        switch (c) {
            case 'n':
                return kMenuNewGame;
            case 'h':
                return kMenuHighScore;
            case 'a':
                return kMenuAbout;
            case 'q':
                return kMenuQuit;
            default:
                break;
        }
        // A key that breaks the match is dropped, not taken as the start of
        // a new attempt.
        if (c != static_cast<uint8_t>(cheat[cheatpos])) {
            cheatpos = 0;
            continue;
        }
        if (++cheatpos < cheatlen) continue;
        ToggleCheatMode();
        cheatpos = 0;
        DrawMenu();
    }
}

void center_setattr_back(int16_t anz, uint8_t attr, int16_t y, int16_t verz) {
    const int16_t x = static_cast<int16_t>((79 - anz) / 2 - 1);
    for (int16_t i = 0; i < anz; ++i) {
        const uint8_t cx = static_cast<uint8_t>(x + i);
        const uint8_t cy = static_cast<uint8_t>(y);
        const uint8_t at = GetAttributXY(cx, cy);
        PutAttributXY(attr, cx, cy);
        Delay(static_cast<uint16_t>(verz));
        PutAttributXY(at, cx, cy);
    }
}

void EndeBox() {
    pc_screen(kScreenFarewell);
    SetCursorPos(0, 0);
    ClearScreen(0xB0, 0x71);
    center_setattr_back(28, 0x7C, 12, 30);
    Delay(1000);
    CursorOn();
    ClearScreen(' ', 0x07);
}

int16_t Main(int16_t argc, char** argv) {
    int16_t status = 0;

    if (argc == 2) {
        nomusic = 0;
    } else if (argc == 5) {
        nomusic = 0;
        SB_PORT = static_cast<uint16_t>(DecimalArg(argv[2]));
        SB_PORT12 = static_cast<uint16_t>(SB_PORT + 12);
        SB_IRQ = static_cast<uint8_t>(DecimalArg(argv[3]));
        SB_DMA = static_cast<uint8_t>(DecimalArg(argv[4]));
    }

    VIDEO_OFFS = 0;
    InitClock();
    CursorOff();
    SeedRandom(static_cast<uint32_t>(std::time(nullptr) & 0xFFFF));
    LoadHighScore();

    if (nomusic == 0 && INIT_SOUND() == -1) nomusic = 1;
    if (nomusic == 0) {
        OPEN_MODULE(argv[1]);
        if (ERROR_MODULE() != 0) {
            status = 1;
        } else {
            PLAY_MODULE();
        }
    } else {
        initline();
    }

    if (status == 0) {
        int16_t menausw;
        do {
            menausw = Menu();
            switch (menausw) {
                case kMenuNewGame:
                    Game();
                    ShowHighScore(PracticeLevel > 0 ? 0 : 1);  // practice: no entry
                    break;
                case kMenuHighScore:
                    ShowHighScore(0);
                    break;
                case kMenuAbout:
                    About();
                    break;
                default:
                    break;
            }
        } while (menausw != kMenuQuit);
    }

    EndeBox();
    if (nomusic == 0) {
        STOP_MODULE();
        CLOSE_MODULE();
        EXIT_SOUND();
    }
    return status;
}

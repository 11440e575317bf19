#include "game/play.h"

#include <cstdio>

#include "game/draw.h"
#include "game/level.h"
#include "game/records.h"
#include "game/score.h"
#include "game/wurm.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "screen/kv_uti.h"
#include "screen/kv_utic.h"

void (*play_frame_hook)() = nullptr;
void (*game_end_hook)() = nullptr;

static constexpr uint8_t kBoxFrame = 0x0F;
static constexpr uint8_t kBoxFill = 0x1E;

static void WaitForSpace() {
    while (GetKey() != KEY_SPACE) {
    }
}

// Measures from my_time, which PlayWurm stamps at the top of the pass, so the time spent on the
// key, the move and the drawing counts towards wt. With my_time 1000 and wt 300 it returns at the
// first reading of 1300 or more.
void My_Delay(int32_t wt) {
    for (;;) {
        int32_t now = GetClock();
        if (now >= my_time + wt) return;
        // The clock starts again from 0 at midnight; a reading more than a
        // tick below the frame's start can only mean that, so the frame
        // ends. (A tick that falls between the two halves of a reading
        // makes it up to one tick low; that is not midnight.)
        if (now < my_time - 256) return;
    }
}

void WaitBox(int16_t txtnr) {
    if (txtnr < 0 || txtnr > 5) return;
    DrawWurm();
    Center_Rahmen_Text(pc_text(WaitTxtArr[txtnr]), 1, kBoxFrame, 0x20, kBoxFill);
    pc_screen(kScreenSpace);
    WaitForSpace();
    DrawWurm();
}

int16_t ZuMainMenu() {
    DrawWurm();
    Center_Rahmen_Text(pc_text(" Wirklich zum Hauptmen\x81 zur\x81"
                               "ckkehren? (J/N)"),
                       1, kBoxFrame, 0x20, kBoxFill);
    pc_screen(kScreenQuestion);
    // The answers' letters, each taken in either case: J and N, or those of
    // the player's language.
    const uint8_t yes = uint8_t(pc_text_in("quit question: yes", "J")[0]);
    const uint8_t no = uint8_t(pc_text_in("quit question: no", "N")[0]);
    for (;;) {
        uint8_t c = uint8_t(WaitKey() & 0xFF);
        if (c == (yes | 0x20) || c == (yes & ~0x20)) {
            DrawWurm();
            return -1;
        }
        if (c == (no | 0x20) || c == (no & ~0x20)) {
            DrawWurm();
            return 0;
        }
    }
}

void ShowHelpBox() {
    DrawWurm();
    RahmenBox(1, kBoxFrame, 0x20, kBoxFill, 22, 7, 36, 10);
    CenterTextX_noAttr(pc_text("A             =  Afterburner  "), 9);
    CenterTextX_noAttr(pc_text("Cursortasten  =  Lenkung      "), 10);
    CenterTextX_noAttr(pc_text("F1            =  diese Hilfe  "), 11);
    CenterTextX_noAttr(pc_text("Esc           =  zum Hauptmenu"), 12);
    CenterTextX_noAttr(pc_text("Weiter mit <SPACE>"), 14);
    pc_screen(kScreenSpace);
    WaitForSpace();
    DrawWurm();
}

// Places the keys of a recording, and gives a replay's, by the frame.
static void FrameForReplay() {
    if (play_frame_hook) play_frame_hook();
}

int16_t PlayWurm() {
    DrawWurm();
    for (;;) {
        pc_screen(kScreenPlay);
        my_time = GetClock();
        FrameForReplay();
        uint8_t key = GetKey();
        switch (key) {
            case KEY_UP:
            case KEY_DOWN:
            case KEY_LEFT:
            case KEY_RIGHT:
                TurnWurm(key);
                break;
            case KEY_AFTERBURNER:
                if (Env.turbo_activ == 0) {
                    Env.turbo_activ = 1;
                    Env.speed = Level.turbo_speed;
                } else if (Env.turbo_activ == 1) {
                    Env.turbo_activ = 0;
                    Env.speed = Level.normal_speed;
                }
                break;
            case KEY_PAUSE:
                WaitBox(1);
                break;
            case KEY_CHEAT_LIVES:
                Player.Leben = int16_t(Player.Leben + 20);
                break;
            case KEY_CHEAT_POINTS:
                AddPunkte(100000);
                break;
            case KEY_CHEAT_SLOW:
                Env.speed = int16_t(Env.speed + 100);
                break;
            case KEY_ESC:
                if (ZuMainMenu() == -1) return kPlayQuit;
                break;
            case KEY_HELP:
                ShowHelpBox();
                break;
            case KEY_CHEAT_LEVEL:
                return kPlayLevelDone;
            default:
                break;
        }

        MoveWurm();
        int16_t kolli = Kolissionsabfrage();
        if (kolli != 0 && kolli != -4) return kPlayDied;
        if (kolli == -4) {
            DrawWurm();
            return kPlayLevelDone;
        }
        DrawWurm();
        My_Delay(Env.speed);
    }
}

// A level that cannot be played safely ends the game as a quit would, after
// a box that names the file and the fault.
static bool LoadPlayableLevel() {
    char reason[77];  // with a space on each side it fits a box on the 80 columns
    if (Load_Level_Checked(LevelFileName, reason, sizeof reason) == kLevelOk) return true;
    char text[80];
    std::snprintf(text, sizeof text, " %s ", reason);
    Center_Rahmen_Text(text, 1, kBoxFrame, 0x20, kBoxFill);
    pc_screen(kScreenAnyKey);
    WaitKey();
    return false;
}

int16_t PracticeLevel = 0;

static void PlayGame() {
    bool Beenden = false;
    InitRandomCol();
    Init_Player();
    if (PracticeLevel > 0) Player.LevelNummer = PracticeLevel;
    if (GibtsNochALevel(int16_t(Player.LevelNummer - 1)) == -1) return;
    if (!LoadPlayableLevel()) return;

    while (!Beenden) {
        Init_Wurm();
        Init_Env();
        WaitBox(0);
        int16_t playwurm = PlayWurm();
        if (playwurm == kPlayDied) {
            AddPunkte(-int32_t(Level.totpoints));
            if (Player.Punkte < 0) Player.Punkte = 0;
            if (Player.Leben > 0) {
                Player.Leben--;
                WaitBox(4);
            } else {
                WaitBox(3);
                Beenden = true;
            }
        }
        if (playwurm == kPlayLevelDone) {
            if (GibtsNochALevel(Player.LevelNummer) == 0) {
                AddPunkte(Env.Actual_Bonus_Points);
                WaitBox(5);
                Player.LevelNummer++;
                if (!LoadPlayableLevel()) Beenden = true;
            } else {
                AddPunkte(Env.Actual_Bonus_Points);
                WaitBox(2);
                Beenden = true;
            }
        }
        if (playwurm == kPlayQuit) Beenden = true;
    }
}

void Game() {
    PlayGame();
    if (game_end_hook) game_end_hook();
}

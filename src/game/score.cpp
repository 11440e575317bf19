#include "game/score.h"

#include "game/records.h"

void Init_Player() {
    Player.Punkte = 0;
    Player.LevelNummer = 1;
    Player.Leben = 3;
}

void Init_Env() {
    Env.Num2Get.nr = 1;
    Env.Num2Get.ch = '1';
    GetNew_Num2Get();
    Env.Actual_Bonus_Points = Level.max_bonuspoints;
    Env.turbo_activ = 0;
    Env.speed = Level.normal_speed;
}

static bool IsFalscherPoint(int16_t x, int16_t y) {
    for (int16_t i = 0; i < Wurm.Length; i++)
        if (Wurm.Teile[i].x == x && Wurm.Teile[i].y == y) return true;
    int16_t off_level = int16_t(2 * (76 * (y - 1) + (x - 2)));
    return Level.level_data[off_level] != 0;
}

// Random tries find a free cell at once on any playable level. Only a
// field (nearly) filled by walls and worm gets past them; the scan then
// settles it for certain.
static constexpr int32_t kRandomTries = 65536;

void GetNew_Num2Get() {
    for (int32_t tries = 0; tries < kRandomTries; tries++) {
        int16_t x = int16_t(random(75) + 2);
        int16_t y = int16_t(random(22) + 1);
        if (!IsFalscherPoint(x, y)) {
            Env.Num2Get.x = int8_t(x);
            Env.Num2Get.y = int8_t(y);
            return;
        }
    }
    int16_t free_cells = 0;
    for (int16_t y = 1; y <= 22; y++)
        for (int16_t x = 2; x <= 76; x++)
            if (!IsFalscherPoint(x, y)) free_cells++;
    if (free_cells == 0) return;  // nowhere to go: the number stays where it is
    int16_t pick = random(free_cells);
    for (int16_t y = 1; y <= 22; y++) {
        for (int16_t x = 2; x <= 76; x++) {
            if (IsFalscherPoint(x, y)) continue;
            if (pick-- == 0) {
                Env.Num2Get.x = int8_t(x);
                Env.Num2Get.y = int8_t(y);
                return;
            }
        }
    }
}

void BonusCountdown() {
    if (Env.turbo_activ == 1)
        Env.Actual_Bonus_Points = int16_t(Env.Actual_Bonus_Points - Level.bonus_turbodec);
    else
        Env.Actual_Bonus_Points = int16_t(Env.Actual_Bonus_Points - Level.bonus_normaldec);
    if (Env.Actual_Bonus_Points < 0) Env.Actual_Bonus_Points = 0;
}

int16_t NumberTest() {
    const Wurmtile_tag& head = Wurm.Teile[0];
    if (head.x != Env.Num2Get.x || head.y != Env.Num2Get.y) return 0;

    AddPunkte(Level.points_per_zahl);
    if (Env.Num2Get.nr == 9) return -4;
    Env.Num2Get.ch = int8_t(Env.Num2Get.ch + 1);
    GetNew_Num2Get();
    uint8_t nr = Env.Num2Get.nr;
    if (nr >= 1 && nr <= 8) Wurm.Lengthen = int16_t(Wurm.Lengthen + Level.wurm_lengthen[nr - 1]);
    Env.Num2Get.nr = uint8_t(nr + 1);
    return 0;
}

// The score wraps like the 32-bit number it is instead of overflowing.
void AddPunkte(int32_t delta) {
    Player.Punkte = int32_t(uint32_t(Player.Punkte) + uint32_t(delta));
}

// The static enhancement catalogue: rows, light preset, tabs, extra rows and
// the reasons a row is shown inactive. Positions, ids, labels and defaults
// are fixed: levels, page rows and string ids all address rows by position.

#include "kvq_settings/enhanced/settings.hpp"

namespace kvq_game::enhanced::settings {
namespace {

using L = OptionLabel;

// English text first, Russian second, as in each label below. The shared labels are constexpr and
// are copied into the option arrays, so they have to stand above the arrays that use them, and a
// wording change here reaches each list that contains kOff.
constexpr L kOff{"off", "выкл"};
// Sits at level 1 in kOffOn, kRain and kEdr. The last two put a third label after it, so "on" is
// not the highest level there.
constexpr L kOn{"on", "вкл"};
// Used where level 0 stands for the original's own value rather than for a missing effect: field
// of view, draw distance and clear coat.
constexpr L kOffOriginal{"off (original)", "выкл (оригинал)"};

// Shared by many unrelated rows. A third label added here would give all of them a third level; a
// row that needs one should get its own array, as kRain and kEdr have.
constexpr std::array<L, 2> kOffOn = {kOff, kOn};
// Serves glow, motion blur and camera shake with one set of levels but different defaults: motion
// blur starts at 0 (off), the other two at 1 (light).
constexpr std::array<L, 3> kOffLightMedium = {kOff, L{"light", "слабо"}, L{"medium", "средне"}};
// Same Russian words as kOffLightMedium, so only the English differs. Light shafts start at 1
// (subtle), haze and headlight beams at 2 (medium).
constexpr std::array<L, 3> kOffSubtleMedium = {kOff, L{"subtle", "слабо"}, L{"medium", "средне"}};
// Corner shading starts at 1 (weak) and global illumination at 2 (medium). The light preset also
// names level 2 for global illumination, position 28, so a reordering here would change what that
// pair selects.
constexpr std::array<L, 3> kOffWeakMedium = {kOff, L{"weak", "слабо"}, L{"medium", "средне"}};
// "normal" is level 1 here, with "обычно" in Russian, while in kOffSoftNormal and kOffWeakNormal
// the same English word is level 2 with "средне". A level cannot be carried from one list to
// another by its label.
constexpr std::array<L, 3> kOffNormalStronger = {kOff, L{"normal", "обычно"},
                                                 L{"stronger", "сильнее"}};
// Used by the street lamps row, which defaults to 2 (normal). The light preset pair {20, 1} brings
// it down to soft.
constexpr std::array<L, 3> kOffSoftNormal = {kOff, L{"soft", "слабо"}, L{"normal", "средне"}};
// Used by moonlight alone, default 2 (normal). The Russian labels match kOffSoftNormal; the
// English middle step is what sets the two lists apart.
constexpr std::array<L, 3> kOffWeakNormal = {kOff, L{"weak", "слабо"}, L{"normal", "средне"}};

// The labels double with each level: level 1 is 2x, level 2 is 4x, level 3 is 8x. The row defaults
// to 2, so 4x, and the light preset pair {0, 1} picks 2x.
constexpr std::array<L, 4> kMsaa = {kOff, L{"2x", "2x"}, L{"4x", "4x"}, L{"8x", "8x"}};
// There is no 2x step, so a level means a different factor than in kMsaa: level 1 is 4x here and
// 2x there. Both the default and the light preset use level 3, which is 16x.
constexpr std::array<L, 4> kAniso = {kOff, L{"4x", "4x"}, L{"8x", "8x"}, L{"16x", "16x"}};
// Levels do not rise with the size. Level 0 is 100 %, levels 1 and 2 are smaller (50 % and 75 %),
// and levels 3 to 5 are larger (125 %, 150 % and 200 %). Comparing two levels therefore does not
// tell which one draws more pixels; keeping 100 % at 0 is what makes "off" the first level, as in
// the other rows.
constexpr std::array<L, 6> kRenderScale = {L{"off (100 %)", "выкл (100 %)"}, L{"50 %", "50 %"},
                                           L{"75 %", "75 %"},   L{"125 %", "125 %"},
                                           L{"150 %", "150 %"}, L{"200 %", "200 %"}};
// Evenly spaced: each level adds 5 degrees, so level 3 reads +15. The degree word is spelled out
// in English and written as a sign in Russian.
constexpr std::array<L, 5> kFov = {kOffOriginal, L{"+5 deg", "+5°"}, L{"+10 deg", "+10°"},
                                   L{"+15 deg", "+15°"}, L{"+20 deg", "+20°"}};
// The steps are uneven, so the percentage cannot be had by multiplying the level by 25: level 2 is
// +50 %, but level 3 is +100 %, not +75 %. The default and the light preset both use level 2.
constexpr std::array<L, 4> kDrawDistance = {kOffOriginal, L{"+25 %", "+25 %"},
                                            L{"+50 %", "+50 %"}, L{"+100 %", "+100 %"}};
// The levels are alternatives, not strengths. According to the row's help text, mailbox falls back
// to the behaviour of off where Metal does not offer it, so a chosen level 1 may look the same as
// level 0 on macOS.
constexpr std::array<L, 3> kVsync = {L{"off (as now)", "выкл (как сейчас)"},
                                     L{"mailbox (low lag)", "mailbox (мал. задержка)"},
                                     L{"immediate (no vsync)", "immediate (без vsync)"}};
// Levels 1 and 2 are two tone curves, and both count as HDR being on. The row that uses this list,
// E7, is the one most Needs records at the end refer to, so its off level matters to many other
// rows.
constexpr std::array<L, 3> kHdr = {kOff, L{"as the original", "как оригинал"},
                                   L{"contrasty (ACES)", "контрастный (ACES)"}};
// Levels name the state of the paint, not an amount: new, normal, worn. The default and the light
// preset both take level 2 (normal), so a label inserted before it would move both to another
// finish.
constexpr std::array<L, 4> kClearCoat = {kOffOriginal, L{"new", "новый"}, L{"normal", "обычный"},
                                         L{"worn", "потёртый"}};
// Map size and cascade count are plain text here, and nothing in these tables reads them. If the
// renderer's values change, both languages of the label have to be edited by hand. The default is
// 1, the low step.
constexpr std::array<L, 3> kSunShadows = {kOff,
                                          L{"low (1024, 3 cascades)", "низко (1024, 3 каскада)"},
                                          L{"high (2048, 4 cascades)", "высоко (2048, 4 каскада)"}};
// Level 1 lights the road without shadows and level 2 adds them. The default is 2.
constexpr std::array<L, 3> kHeadlights = {kOff, L{"no shadows", "без теней"},
                                          L{"with shadows", "с тенями"}};
// Levels 1 to 4 carry a fixed number, while 5 and 6 depend on the screen and the power source, so
// a limit cannot be read out of the label for every level. The default is 6 (auto). Inserting,
// say, a 90 between 60 and 120 would push auto to 7 and leave the default of 6 on "display".
constexpr std::array<L, 7> kFpsLimit = {kOff,
                                        L{"30", "30"},
                                        L{"60", "60"},
                                        L{"120", "120"},
                                        L{"240", "240"},
                                        L{"display", "по экрану"},
                                        L{"auto (60 on battery)", "авто (60 от батареи)"}};
// Level 1 is the ordinary rain that the default and the light preset both select; level 2 is the
// stronger form.
constexpr std::array<L, 3> kRain = {kOff, kOn, L{"strong", "сильно"}};
// One level packs both the mode and the scale. Levels 1 to 4 are the temporal mode from 1:1 down
// to 50 %, levels 5 to 7 the simple mode from 67 % down. Simple has no 1:1 step, so the same scale
// lies four levels apart in one sense and not another: 59 % is level 3 in temporal and level 6 in
// simple, a distance of three. The extra rows kMfxMode and kMfxScale present the same choice as
// two lists.
constexpr std::array<L, 8> kMetalFx = {
    kOff,
    L{"smoothing only (1:1)", "только сглаживание (1:1)"},
    L{"quality (67 %)", "качество (67 %)"},
    L{"balanced (59 %)", "баланс (59 %)"},
    L{"performance (50 %)", "производительность (50 %)"},
    L{"simple quality (67 %)", "простой: качество (67 %)"},
    L{"simple balanced (59 %)", "простой: баланс (59 %)"},
    L{"simple performance (50 %)", "простой: производительность (50 %)"}};
// The third label is a status, not a stronger "on": the row's help text says it appears when the
// display cannot show the extended range and that the row then does nothing. Code that steps
// through levels should not treat 2 as a higher setting.
constexpr std::array<L, 3> kEdr = {kOff, kOn, L{"unavailable", "недоступно"}};
// After off, the labels follow the order of kFsrScale, shifted by one: 1.5x is level 2 here and
// position 1 there. Keep the two lists in step when a scale is added.
constexpr std::array<L, 5> kFsr = {kOff, L{"AA only (1:1)", "только сглаживание (1:1)"},
                                   L{"quality (1.5x)", "качество (1.5x)"},
                                   L{"balanced (1.7x)", "баланс (1.7x)"},
                                   L{"performance (2x)", "производительность (2x)"}};
// Chooses which upscaler runs; its mode and scale are held by separate rows, E34 for MetalFX and
// E37 for FSR. Level 1 is MetalFX and level 2 is FSR 3.1.
constexpr std::array<L, 3> kUpscaler = {kOff, L{"MetalFX", "MetalFX"}, L{"FSR 3.1", "FSR 3.1"}};
// The strengths are uneven steps, so the level is not a factor: level 3 is 0.5 and level 4 is 0.8.
// The default, 2, reads 0.3. The row's help text repeats the four values in both languages and has
// to change with them.
constexpr std::array<L, 5> kSharpness = {kOff, L{"0.2", "0.2"}, L{"0.3", "0.3"}, L{"0.5", "0.5"},
                                         L{"0.8", "0.8"}};
// The default and the light preset both use level 1 (soft).
constexpr std::array<L, 3> kRounded = {kOff, L{"soft", "мягко"}, L{"strong", "сильно"}};
// Both active levels sit under the same Needs record: E51 is tied to sun shadows, E9, whichever of
// the two is chosen, since the records name a row and not a level.
constexpr std::array<L, 3> kDarkRoadShadow = {kOff, L{"where the sun reaches", "где светит солнце"},
                                              L{"always", "всегда"}};

// Only the English help is kept here; the Russian text stands in the E22 row itself, so a change
// has to be made in both places. Neighbouring literals are joined with nothing between them, which
// is why each piece but the last ends in a space. The example in the text is a whole division of
// the refresh rate: 144 / 2 = 72, so each frame stays up for exactly two refreshes, whereas 60
// does not divide 144 evenly.
constexpr std::string_view kFpsHelpEn =
    "holds the game to at most this many frames a second (frame pacing only: the simulation "
    "keeps its 64 Hz tick); \"display\" is the screen's own refresh rate (with the frame output "
    "on «off» the display's sync already does that); \"auto\" is about 60 on the battery (a "
    "whole fraction of the screen's rate: 72 on a 144 Hz screen, so every frame stays up equally "
    "long) and \"display\" on mains power (a laptop stays cool and quiet unplugged). The "
    "KVQ_FPS_CAP variable still wins";

}  // namespace

// Each row holds label and help in both languages, the id, the options and the default level,
// which must be below the number of options: sharpness has 2, so "0.3" of five. Ids do not give
// positions: E12 is at 9 and E21 at 19. Inserting a row shifts all later ones: a new row at 5
// would move vsync to 6, and the preset pair {6, 1}, meant for HDR, would select mailbox. New rows
// therefore go at the end, together with kEnhancementCount.
constexpr std::array<EnhancementEntry, kEnhancementCount> ENHANCEMENT_TABLE = {{
    {"anti-aliasing (MSAA)", "сглаживание (MSAA)",
     "smooths the jagged edges of the 3D scene by drawing every pixel from several samples; "
     "more samples look smoother and cost more GPU work",
     "сглаживает ступенчатые края 3D-сцены, собирая каждый пиксель из нескольких выборок; "
     "больше выборок - глаже, но дороже для видеокарты",
     "E1", kMsaa, 2, 0},
    {"anisotropic filtering", "анизотропная фильтрация",
     "keeps the road and the ground sharp where they run away from the camera at a flat angle",
     "сохраняет резкость дороги и земли там, где они уходят от камеры под острым углом",
     "E2", kAniso, 3, 0},
    {"render scale", "масштаб рендера",
     "off = the original 1:1. Not in effect while an upscaler (MetalFX / FSR 3.1) is on: it sets "
     "the internal size itself",
     "выкл = оригинальные 1:1. Не действует, пока включен апскейлер (MetalFX / FSR 3.1): он сам "
     "задает внутренний размер",
     "E3", kRenderScale, 0, 0},
    {"field of view (FOV)", "угол обзора (FOV)",
     "widens the race cameras' view by the chosen angle; off keeps the original's view",
     "расширяет обзор гоночных камер на выбранный угол; выкл оставляет обзор оригинала",
     "E4", kFov, 0, 0},
    {"draw distance", "дальность прорисовки",
     "draws the track and its objects farther ahead than the original did",
     "рисует трассу и ее объекты дальше вперед, чем оригинал", "E5", kDrawDistance, 2, 0},
    {"frame output (vsync)", "вывод кадров (vsync)",
     "mailbox: latest frame, short queue, no tearing (not offered by Metal on macOS: then = off); "
     "immediate: no vsync, tearing, the front end is capped at 120 fps",
     "mailbox: последний кадр, короткая очередь, без разрывов (Metal на macOS его не дает: тогда "
     "= выкл); immediate: без vsync, с разрывами, меню ограничено 120 кадрами в секунду",
     "E6", kVsync, 0, 0},
    {"HDR and tone mapping", "HDR и тонемап",
     "draws the scene with a wide brightness range and maps it to the screen at the end; several "
     "other rows need it",
     "рисует сцену в широком диапазоне яркости и в конце переводит ее на экран; от него зависят "
     "несколько других строк",
     "E7", kHdr, 1, 0},
    {"body clear coat", "лак кузова",
     "a glossy lacquer layer on the car bodies that catches the sky and the lights",
     "глянцевый слой лака на кузовах, в котором отражаются небо и огни", "E8", kClearCoat, 2, 0},
    {"sun shadows", "тени от солнца",
     "cars, buildings and trees cast real shadows from the sun",
     "машины, здания и деревья отбрасывают настоящие тени от солнца", "E9", kSunShadows, 1, 0},
    {"soft particles", "мягкие частицы",
     "smoke and dust fade out where they touch the ground instead of cutting a hard line",
     "дым и пыль плавно тают у земли, а не обрываются резкой линией", "E12", kOffOn, 1, 0},
    {"glow (bloom)", "свечение (bloom)",
     "bright lights and the sun spill a soft glow around them",
     "яркие огни и солнце дают вокруг себя мягкое свечение", "E10", kOffLightMedium, 1, 0},
    {"bright sun (HDR)", "яркое солнце (HDR)",
     "the sun and its glare get the brightness of the real thing",
     "солнце и его блики получают настоящую яркость", "E11", kOffOn, 1, 0},
    {"car light from surroundings", "освещение машин от окружения",
     "the cars take light and colour from the sky and the scenery around them",
     "машины освещаются небом и окружением, перенимая их цвет", "E16", kOffNormalStronger, 1, 0},
    {"headlights (light and shadows)", "фары (свет и тени)",
     "headlights light the road and the scenery, optionally with shadows",
     "фары освещают дорогу и окружение, по желанию с тенями", "E15", kHeadlights, 2, 0},
    {"light shafts", "лучи солнца",
     "beams of sunlight break through trees and between buildings",
     "лучи солнца пробиваются сквозь деревья и между зданиями", "E13", kOffSubtleMedium, 1, 0},
    {"water", "вода", "water reflects the sky and the shore and moves in small waves",
     "вода отражает небо и берег и покрыта мелкой рябью", "E17", kOffNormalStronger, 1, 0},
    {"corner shading (AO)", "затенение углов (AO)",
     "darkens corners, creases and the ground under objects where little light reaches",
     "затемняет углы, складки и землю под объектами, куда мало попадает света", "E14",
     kOffWeakMedium, 1, 0},
    {"particles in HDR", "частицы в HDR",
     "sparks and flames are drawn with their full brightness",
     "искры и пламя рисуются с полной яркостью", "E18", kOffOn, 1, 0},
    {"fog and sky", "туман и небо",
     "a smoother sky and distance fog without banding",
     "более плавное небо и дальний туман без полос", "E19", kOffOn, 1, 0},
    {"eye adaptation", "адаптация глаза",
     "the picture adjusts its exposure slowly, as eyes do, when going from dark to bright",
     "картинка плавно подстраивает экспозицию, как глаза, при переходе от темноты к свету",
     "E21", kOffOn, 1, 0},
    {"street lamps light the road", "фонари освещают дорогу",
     "the street lamps cast pools of light on the road and the cars at night",
     "уличные фонари ночью бросают пятна света на дорогу и машины", "E23", kOffSoftNormal, 2, 0},
    {"headlights in tunnels", "фары в тоннелях",
     "the cars' headlights light up the tunnel walls and road",
     "фары машин освещают стены и дорогу в тоннелях", "E24", kOffOn, 1, 0},
    {"frame rate limit", "ограничение FPS", kFpsHelpEn,
     "держит игру не выше этого числа кадров в секунду (только темп кадров: симуляция сохраняет "
     "свой такт 64 Гц); \"по экрану\" - собственная частота экрана (при выводе кадров «выкл» это "
     "уже делает синхронизация экрана); \"авто\" - около 60 от батареи (целая доля частоты "
     "экрана: 72 на экране 144 Гц, чтобы каждый кадр держался одинаково) и \"по экрану\" от сети "
     "(ноутбук без зарядки остается холодным и тихим). Переменная KVQ_FPS_CAP все равно главнее",
     "E22", kFpsLimit, 6, 0},
    {"motion blur", "размытие в движении",
     "blurs the scenery that rushes past at speed",
     "размывает окружение, проносящееся мимо на скорости", "E27", kOffLightMedium, 0, 0},
    {"lens dirt", "грязь на объективе",
     "bright lights show the dirt and scratches on the camera lens",
     "яркий свет проявляет грязь и царапины на объективе камеры", "E28", kOffOn, 1, 0},
    {"camera shake", "тряска камеры",
     "the camera shakes a little at high speed, on bumps and in crashes",
     "камера слегка трясется на скорости, на кочках и при ударах", "E29", kOffLightMedium, 1, 0},
    {"wet road and rain", "мокрая дорога и дождь",
     "rain leaves a wet road that mirrors the lights, with puddles and spray",
     "дождь оставляет мокрую дорогу, в которой отражаются огни, с лужами и брызгами", "E26",
     kRain, 1, 0},
    {"depth of field in replays", "глубина резкости в повторах",
     "replay cameras keep the car sharp and blur the far background",
     "камеры повторов держат машину в фокусе и размывают дальний фон", "E31", kOffOn, 0, 0},
    {"global illumination", "глобальное освещение",
     "light bounces off the road, walls and buildings and brightens the shadowed sides",
     "свет отражается от дороги, стен и зданий и подсвечивает теневые стороны", "E32",
     kOffWeakMedium, 2, 0},
    {"SMAA smoothing", "сглаживание SMAA",
     "a cheap pass that smooths the edges of the finished picture",
     "недорогой проход, который сглаживает края готовой картинки", "E35", kOffOn, 0, 0},
    {"haze and headlight beams", "дымка и лучи фар",
     "a light haze in the air in which the headlight beams show",
     "легкая дымка в воздухе, в которой видны лучи фар", "E36", kOffSubtleMedium, 2, 0},
    {"MetalFX mode and scale", "MetalFX: режим и масштаб",
     "Apple's MetalFX upscaler: draws the scene smaller and enlarges it to the window (macOS only)",
     "апскейлер Apple MetalFX: рисует сцену меньше и растягивает ее до окна (только macOS)",
     "E34", kMetalFx, 0, 1},
    {"HDR display (EDR)", "HDR-экран (EDR)",
     "extended-range output on a display that shows values above white (MacBook Pro XDR, Pro "
     "Display XDR): the picture keeps its normal brightness (white stays white) and only the "
     "highlights (the sun, lamps, sparks, bloom peaks, the glare on paint) go brighter than white "
     "with a soft shoulder. The HUD and the menus stay plain white. Needs 'HDR and tone mapping'. "
     "If the display cannot do it the row says 'unavailable' and does nothing",
     "вывод расширенного диапазона на экран, который показывает значения ярче белого (MacBook Pro "
     "XDR, Pro Display XDR): картинка сохраняет обычную яркость (белое остается белым), и только "
     "блики (солнце, фонари, искры, пики свечения, отблески на краске) мягко уходят ярче белого. "
     "Индикаторы и меню остаются обычными белыми. Нужен «HDR и тонемап». Если экран этого не "
     "умеет, строка пишет «недоступно» и ничего не делает",
     "E33", kEdr, 0, 1},
    {"FSR 3.1 scale", "FSR 3.1: масштаб",
     "AMD FidelityFX Super Resolution 3.1, a temporal upscaler: the 3D scene is drawn a little "
     "smaller with a sub-pixel jitter and rebuilt at the window's size from several frames (it "
     "replaces MSAA, SMAA and 'render scale' while on; the bloom, the exposure and the tone map "
     "then work at full size; the menu, the HUD and the mirror stay sharp). 'AA only' is native "
     "size with FSR's anti-aliasing; the others draw smaller and save the 3D work, at a small cost "
     "in fine detail. FSR itself is a set of compute passes at the window's size: it pays on a "
     "graphics card with power to spare, on a weak integrated GPU it costs more than it saves. "
     "Windows and Linux",
     "AMD FidelityFX Super Resolution 3.1, временной апскейлер: 3D-сцена рисуется чуть меньше со "
     "сдвигом на доли пикселя и собирается в размер окна из нескольких кадров (пока он включен, "
     "он заменяет MSAA, SMAA и «масштаб рендера»; свечение, экспозиция и тонемап работают в полном "
     "размере; меню, индикаторы и зеркало остаются четкими). «только сглаживание» - родной размер "
     "со сглаживанием FSR; остальные рисуют меньше и экономят 3D-работу ценой мелких деталей. Сам "
     "FSR - набор вычислительных проходов в размере окна: он окупается на видеокарте с запасом "
     "сил, на слабой встроенной стоит больше, чем экономит. Windows и Linux",
     "E37", kFsr, 0, 0},
    {"upscaler", "апскейлер",
     "off, MetalFX (macOS) or AMD FSR 3.1: the 3D scene is drawn smaller and enlarged to the "
     "window, which saves GPU work; the settings of the chosen upscaler follow below. While one "
     "is on, 'render scale' has no effect. The temporal modes (FSR 3.1, MetalFX 'temporal') work "
     "on the HDR image: they need 'HDR and tone mapping', without it they do nothing (MetalFX "
     "'simple' works either way). On a Mac FSR works but is slower than MetalFX (and than no "
     "upscaler) — MetalFX is the Mac's own",
     "выкл, MetalFX (macOS) или AMD FSR 3.1: 3D-сцена рисуется меньше и растягивается до окна, "
     "что экономит работу видеокарты; настройки выбранного апскейлера идут ниже. Пока он включен, "
     "«масштаб рендера» не действует. Временные режимы (FSR 3.1, «временной» MetalFX) работают с "
     "HDR-изображением: им нужен «HDR и тонемап», без него они ничего не делают («простой» MetalFX "
     "работает в любом случае). На Mac FSR работает, но медленнее MetalFX (и медленнее, чем без "
     "апскейлера) — MetalFX для Mac родной",
     "E38", kUpscaler, 0, 0},
    {"sharpness", "резкость",
     "contrast-adaptive sharpening (AMD's RCAS) after the upscale: it counters the softness of "
     "the upscaler's filter (FSR 3.1's own pass; for MetalFX, which has none, the same method as "
     "a pass of its own); too much rings on thin lines and foliage. off, or the strength 0.2 / "
     "0.3 / 0.5 / 0.8",
     "контрастная адаптивная резкость (RCAS от AMD) после апскейла: она снимает мягкость фильтра "
     "апскейлера (собственный проход FSR 3.1; для MetalFX, у которого его нет, тот же метод "
     "отдельным проходом); слишком много дает ореолы на тонких линиях и листве. выкл или сила "
     "0.2 / 0.3 / 0.5 / 0.8",
     "E39", kSharpness, 2, 0},
    {"raindrops on the windscreen", "капли на лобовом стекле",
     "in the rain drops gather and run on the windscreen of the in-car view",
     "в дождь на лобовом стекле вида из салона собираются и стекают капли", "E40", kOffOn, 1, 0},
    {"enhanced textures", "улучшенные текстуры",
     "the HD pack, every texture enlarged x4 by a neural model (about 16x the original's video "
     "memory), for the track's surfaces, the horizon mountains and the clouds, and the cars' "
     "bodies, wheels and interiors, where the pack has them; the HUD, the menus, the fonts, the "
     "lens flares, the particles and everything else keep the original's. The pack is not part "
     "of the game: put a folder hd_textures beside it and restart",
     "HD-пакет, каждая текстура увеличена в 4 раза нейросетью (около 16-кратной видеопамяти "
     "оригинала), для поверхностей трассы, гор на горизонте и облаков, а также кузовов, колес и "
     "салонов машин, где они есть в пакете; индикаторы, меню, шрифты, блики объектива, частицы и "
     "все остальное остаются от оригинала. Пакет не входит в игру: положите рядом с ней папку "
     "hd_textures и перезапустите",
     "E41", kOffOn, 1, 0},
    {"rounded details", "скругление деталей",
     "smooths the angular outlines of wheels and round details of the models",
     "сглаживает угловатые контуры колес и круглых деталей моделей", "E42", kRounded, 1, 0},
    {"contact shadow", "контактная тень",
     "a soft dark patch under each car that sets it firmly on the road",
     "мягкое темное пятно под каждой машиной, которое ставит ее на дорогу", "E43", kOffOn, 1, 0},
    {"lighthouse beam", "луч маяка", "the lighthouse sweeps a visible beam of light over the sea",
     "маяк водит над морем видимым лучом света", "E44", kOffOn, 1, 0},
    {"lamp shadows", "тени от фонарей",
     "the street lamps cast shadows of the cars passing under them",
     "уличные фонари отбрасывают тени проезжающих под ними машин", "E47", kOffOn, 1, 0},
    {"steady chase camera on slopes", "плавная камера на склонах",
     "the chase camera follows hills and dips smoothly instead of jerking with the car",
     "камера сзади плавно следует за подъемами и спусками, не дергаясь вместе с машиной", "E48",
     kOffOn, 1, 0},
    {"reflections of nearby objects", "отражения ближних объектов",
     "the car paint also mirrors the buildings, trees and cars close to it",
     "краска машины отражает и ближние здания, деревья и машины", "E49", kOffOn, 1, 0},
    {"moonlight", "лунный свет", "at night the moon gives a faint cool light and shadows",
     "ночью луна дает слабый холодный свет и тени", "E50", kOffWeakNormal, 2, 0},
    {"car shadow on dark roads", "тень машины на тёмной дороге",
     "the car keeps a shadow on dark stretches of road, where the sun reaches or everywhere",
     "машина сохраняет тень на темных участках дороги: там, где светит солнце, или везде", "E51",
     kDarkRoadShadow, 1, 0},
    {"seamless picture wall", "стена с картинками без швов",
     "removes the visible seams between the tiles of the pictures on the walls",
     "убирает видимые швы между плитками картинок на стенах", "E52", kOffOn, 1, 0},
}};

// Positions: E1 0, E2 1, E5 4, E7 6, E8 7, E12 9, E16 12, E17 15, E18 17, E19 18, E21 19,
// E23 20, E24 21, E26 26, E32 28, E42 38, E43 39, E52 46, E44 40.
constexpr std::array<PresetPair, 19> LIGHT_PRESET = {{
    {0, 1},  {1, 3},  {4, 2},  {6, 1},  {7, 2},  {9, 1},  {12, 1},
    {15, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {26, 1},
    {28, 2}, {38, 1}, {39, 1}, {46, 1}, {40, 1},
}};

namespace {
// E6 E22 E1 E2 E3 E35 E4 E5 E38 E33
constexpr std::array<std::size_t, 10> kTabImage = {5, 22, 0, 1, 2, 29, 3, 4, 34, 32};
// E7 E9 E51 E43 E50 E14 E32 E16 E15 E24 E23 E47
constexpr std::array<std::size_t, 12> kTabLight = {6, 8, 45, 39, 44, 16, 28, 12, 13, 21, 20, 41};
// E8 E49 E17 E26 E40 E41 E42 E52
constexpr std::array<std::size_t, 8> kTabSurfaces = {7, 43, 15, 26, 36, 37, 38, 46};
// E10 E11 E13 E19 E36 E44 E21 E18 E12
constexpr std::array<std::size_t, 9> kTabAtmosphere = {10, 11, 14, 18, 30, 40, 19, 17, 9};
// E27 E28 E29 E48 E31
constexpr std::array<std::size_t, 5> kTabCamera = {23, 24, 25, 42, 27};

// Position 0 is a working mode, not off, because switching the upscaler off belongs to E38. The
// upscaler's help text says temporal needs HDR while simple works without it.
constexpr std::array<L, 2> kMfxMode = {L{"temporal", "временной"}, L{"simple", "простой"}};
// Lists the scales once for both modes. For temporal, the matching kMetalFx level is the position
// plus 1, so 59 % at 2 is level 3. For simple it is the position plus 4, so 59 % is level 6;
// position 0 has no simple counterpart, as kMetalFx has no such level.
constexpr std::array<L, 4> kMfxScale = {L{"1:1 (anti-aliasing only)", "1:1 (только сглаживание)"},
                                        L{"67 % (quality)", "67 % (качество)"},
                                        L{"59 % (balanced)", "59 % (баланс)"},
                                        L{"50 % (performance)", "50 % (производительность)"}};
// Position plus 1 gives the kFsr level with the same scale: 2x is 3 here and 4 there. There is no
// off entry, since E38 decides whether FSR runs.
constexpr std::array<L, 4> kFsrScale = {L{"1:1 (anti-aliasing only)", "1:1 (только сглаживание)"},
                                        L{"1.5x (quality)", "1.5x (качество)"},
                                        L{"1.7x (balanced)", "1.7x (баланс)"},
                                        L{"2x (performance)", "2x (производительность)"}};
// Runs against the habit of the table rows: position 0 is the enhanced picture and 1 the original,
// so zero must not be read as "off" here.
constexpr std::array<L, 2> kView = {L{"enhanced", "улучшенная"},
                                    L{"as in the original", "как в оригинале"}};
}  // namespace

// Tabs refer to rows by table position, and the order inside a list is its own: the image tab
// begins with 5 (vsync) and 22 (frame rate limit) before 0 (MSAA). No position occurs twice. Three
// rows are in no tab: 31 (MetalFX), 33 (FSR scale) and 35 (sharpness), which belong to the
// upscaler at 34. A new row has to be added to a list by hand, with the array size raised; a size
// larger than the list would fill up with zeros, that is, with MSAA again.
constexpr std::array<EnhancementTab, 5> ENHANCEMENT_TABS = {{
    {"image", "Изображение", kTabImage},
    {"light and shadows", "Свет и тени", kTabLight},
    {"surfaces", "Поверхности", kTabSurfaces},
    {"atmosphere and effects", "Атмосфера и эффекты", kTabAtmosphere},
    {"camera", "Камера", kTabCamera},
}};

// These rows have a numbering of their own, where the first field equals the place in this array:
// 0 is the MetalFX mode here but MSAA in ENHANCEMENT_TABLE. They take no part in
// kEnhancementCount, and the positions in the preset and tab lists never mean them. They carry a
// string key and options, but no help text or default.
constexpr std::array<EnhancementExtraRow, 4> EXTRA_ROWS = {{
    {0, "Enh.MFXMODE", kMfxMode},
    {1, "Enh.MFXSCALE", kMfxScale},
    {2, "Enh.FSRSCALE", kFsrScale},
    {3, "Enh.VIEW", kView},
}};

// The reason comes first and the affected row second: {Needs{"E7"}, "E10"} says that glow needs
// HDR. Rows are named by id, so reordering the table leaves these records valid, but a changed id
// must be changed here too. An id can occur more than once: lens dirt, E28, needs both HDR and
// glow, so a lookup must not expect a single record per row. Dependencies also chain, as glow
// itself needs HDR; for E28 the HDR record stands before the glow one. The array size must follow
// the number of records.
constexpr std::array<InactiveRecord, 24> INACTIVE_REASONS = {{
    {NoHdTextures{}, "E41"},
    {Needs{"E7"}, "E10"},
    {Needs{"E7"}, "E11"},
    {Needs{"E7"}, "E13"},
    {Needs{"E7"}, "E18"},
    {Needs{"E7"}, "E21"},
    {Needs{"E7"}, "E27"},
    {Needs{"E7"}, "E31"},
    {Needs{"E7"}, "E33"},
    {Needs{"E7"}, "E40"},
    {Needs{"E7"}, "E36"},
    {Needs{"E7"}, "E44"},
    {Needs{"E7"}, "E28"},
    {Needs{"E10"}, "E28"},
    {Needs{"E8"}, "E16"},
    {Needs{"E23"}, "E47"},
    {Needs{"E9"}, "E50"},
    {Needs{"E9"}, "E51"},
    {Needs{"E8"}, "E49"},
    {UpscalerSetsRenderSize{}, "E3"},
    {TemporalReplacesAntiAliasing{}, "E1"},
    {TemporalReplacesAntiAliasing{}, "E35"},
    {TemporalNeedsHdr{}, "E38"},
    {TemporalNeedsHdr{}, "E39"},
}};

}  // namespace kvq_game::enhanced::settings

#include "kvq_formats/animdefs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace ad = kvq_formats::animdefs;

namespace {

// An animation block holding the given key lines (and a tag unless left out).
std::string anim_block(std::string_view body, std::string_view tag = "door") {
  std::string s = "SECTION: ANIM\n{\n";
  if (!tag.empty()) s += "tag = " + std::string(tag) + "\n";
  s += std::string(body) + "\n}\n";
  return s;
}

ad::AnimDef one_anim(std::string_view text) {
  const auto defs = ad::parse_animdefs(text);
  EXPECT_EQ(defs.anims.size(), 1u) << text;
  return defs.anims.empty() ? ad::AnimDef{} : defs.anims[0];
}

ad::AnimPiece one_piece(std::string_view piece_body) {
  const auto a = one_anim(anim_block("SECTION: PIECE\n{\n" + std::string(piece_body) + "\n}"));
  EXPECT_EQ(a.pieces.size(), 1u) << piece_body;
  return a.pieces.empty() ? ad::AnimPiece{} : a.pieces[0];
}

}  // namespace

TEST(AnimDefs, AnAnimationBlockTakesItsDefaults) {
  const auto a = one_anim(anim_block(""));
  EXPECT_EQ(a.tag, "door");
  EXPECT_EQ(a.tickspervertframe, 8u);
  EXPECT_EQ(a.radius, 0.5f);
  EXPECT_EQ(a.mass, 0.0f);
  EXPECT_EQ(a.velocityfactor, 0.0f);
  EXPECT_EQ(a.frametickoffset, 0);
  EXPECT_FALSE(a.triggerable || a.dynamiclight || a.drivethrough);
  EXPECT_TRUE(a.pieces.empty() && a.speeds.empty() && a.pieces_per_speed.empty());

  EXPECT_TRUE(ad::parse_animdefs(anim_block("mass = 3", "")).anims.empty());
}

TEST(AnimDefs, AnimationValuesAndTheirFallbacks) {
  using Check = std::function<void(const ad::AnimDef&)>;
  struct Case {
    const char* line;
    Check check;
  };
  const Case cases[] = {
      {"tickspervertframe = 12", [](auto& a) { EXPECT_EQ(a.tickspervertframe, 12u); }},
      {"tickspervertframe = fast", [](auto& a) { EXPECT_FALSE(a.tickspervertframe); }},
      {"tickspervertframe = -1", [](auto& a) { EXPECT_FALSE(a.tickspervertframe); }},
      {"radius = 2.5", [](auto& a) { EXPECT_EQ(a.radius, 2.5f); }},
      {"radius = wide", [](auto& a) { EXPECT_EQ(a.radius, 0.0f); }},
      {"mass = 12.5; // heavy", [](auto& a) { EXPECT_EQ(a.mass, 12.5f); }},
      {"mass = 3 ; ;", [](auto& a) { EXPECT_EQ(a.mass, 3.0f); }},
      {"mass = 0x10", [](auto& a) { EXPECT_EQ(a.mass, 0.0f); }},
      {"mass = 1\nmass = 2", [](auto& a) { EXPECT_EQ(a.mass, 2.0f); }},
      // Rounded once to single precision: exactly 1.5, not the single
      // product's one step above it.
      {"velocityfactor = 1500", [](auto& a) { EXPECT_EQ(a.velocityfactor, 1.5f); }},
      {"velocityfactor = x", [](auto& a) { EXPECT_EQ(a.velocityfactor, 0.0f); }},
      {"frametickoffset = -5", [](auto& a) { EXPECT_EQ(a.frametickoffset, -5); }},
      {"frametickoffset = +5", [](auto& a) { EXPECT_EQ(a.frametickoffset, 5); }},
      {"frametickoffset = -2147483648",
       [](auto& a) { EXPECT_EQ(a.frametickoffset, std::numeric_limits<std::int32_t>::min()); }},
      {"frametickoffset = 2147483648", [](auto& a) { EXPECT_EQ(a.frametickoffset, 0); }},
      {"frametickoffset = -+5", [](auto& a) { EXPECT_EQ(a.frametickoffset, 0); }},
      {"frametickoffset = 5.0", [](auto& a) { EXPECT_EQ(a.frametickoffset, 0); }},
      {"COLLIDETYPE = Solid Box", [](auto& a) { EXPECT_EQ(a.collidetype, "Solid Box"); }},
      {"audiotype = a=b", [](auto& a) { EXPECT_EQ(a.audiotype, "a=b"); }},
      {"triggerable = 0", [](auto& a) { EXPECT_FALSE(a.triggerable); }},
      {"triggerable = no", [](auto& a) { EXPECT_TRUE(a.triggerable); }},
      {"triggerable =", [](auto& a) { EXPECT_TRUE(a.triggerable); }},
      {"triggerable = 00", [](auto& a) { EXPECT_TRUE(a.triggerable); }},
      {"dynamiclight = 1", [](auto& a) { EXPECT_TRUE(a.dynamiclight); }},
      {"drivethru = 1", [](auto& a) { EXPECT_TRUE(a.drivethrough); }},
      {"DriveThrough = yes", [](auto& a) { EXPECT_TRUE(a.drivethrough); }},
      {"triggerable 1", [](auto& a) { EXPECT_FALSE(a.triggerable); }},  // no "=": skipped
      {"bogus = 1", [](auto& a) { EXPECT_EQ(a, one_anim(anim_block(""))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    c.check(one_anim(anim_block(c.line)));
  }
}

TEST(AnimDefs, PiecesCountPerSpeedAndTakeTheRunningSpeed) {
  const auto a = one_anim(anim_block(
      "speed = 1\n"
      "speed = 2\n"
      "SECTION: PIECE\n{\n}\n"
      "speed = 3\n"
      "SECTION: PIECE\n{\n}\n"
      "SECTION: PIECE\n{\n}"));
  EXPECT_EQ(a.speeds, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(a.pieces_per_speed, (std::vector<std::uint64_t>{0, 1, 2}));
  ASSERT_EQ(a.pieces.size(), 3u);
  EXPECT_EQ(a.pieces[0].speed, 2.0f);
  EXPECT_EQ(a.pieces[1].speed, 3.0f);
  EXPECT_EQ(a.pieces[2].speed, 3.0f);

  const auto first = one_anim(anim_block("SECTION: PIECE\n{\n}\nspeed = x"));
  ASSERT_EQ(first.pieces.size(), 1u);
  EXPECT_EQ(first.pieces[0].speed, 0.0f);
  EXPECT_EQ(first.pieces_per_speed, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(first.speeds, (std::vector<float>{0.0f}));  // an unreadable speed appends 0
}

TEST(AnimDefs, TheRunningSpeedCarriesIntoLaterAnimations) {
  const auto defs = ad::parse_animdefs(anim_block("speed = 4", "a") +
                                       anim_block("SECTION: PIECE\n{\n}", "b"));
  ASSERT_EQ(defs.anims.size(), 2u);
  ASSERT_EQ(defs.anims[1].pieces.size(), 1u);
  EXPECT_EQ(defs.anims[1].pieces[0].speed, 4.0f);
  EXPECT_EQ(defs.anims[1].pieces_per_speed, (std::vector<std::uint64_t>{1}));
}

TEST(AnimDefs, PieceValues) {
  EXPECT_EQ(one_piece("").playbackrate, 1.0f);
  EXPECT_EQ(one_piece("playbackrate = 0.25").playbackrate, 0.25f);
  EXPECT_EQ(one_piece("playbackrate = half").playbackrate, 1.0f);
  const auto groups = one_piece("quatgroup = q1\nVertGroup = v1\nbasegroup =");
  EXPECT_EQ(groups.quatgroup, "q1");
  EXPECT_EQ(groups.vertgroup, "v1");
  EXPECT_EQ(groups.basegroup, "");

  struct Case {
    const char* lines;
    bool loop, landflat, directed;
  };
  const Case cases[] = {
      {"properties = loop", true, false, false},
      {"properties = LandFlat", false, true, false},
      {"properties = DIRECTED;", false, false, true},
      {"properties = LOOP LANDFLAT", false, false, false},
      {"properties = loop\nproperties = directed\nproperties = other", true, false, true},
  };
  for (const auto& c : cases) {
    const auto p = one_piece(c.lines);
    EXPECT_EQ(p.loop, c.loop) << c.lines;
    EXPECT_EQ(p.landflat, c.landflat) << c.lines;
    EXPECT_EQ(p.directed, c.directed) << c.lines;
  }
}

TEST(AnimDefs, SoundsBelongToATaggedAudioBlock) {
  const auto defs = ad::parse_animdefs(
      "SECTION: AUDIO\n{\ntag = birds\n"
      "SECTION: SOUND\n{\npatchid = 3\nvolume = 70000\nrange = 12.5\nfadein = x\n"
      "trigger = 1\nfadeout = 2\nminrepeat = 65535\nrandomrepeat = +4\n}\n"
      "SECTION: SOUND\n{\nvolume = 9\n}\n"
      "}\n"
      "SECTION: AUDIO\n{\n"
      "SECTION: SOUND\n{\npatchid = 5\n}\n"
      "}\n");
  ASSERT_EQ(defs.sounds.size(), 2u);
  ad::AnimSound want;
  want.audio_tag = "birds";
  want.patchid = 3;
  want.volume = 0;
  want.range = 12.5f;
  want.fadein = 0.0f;
  want.trigger = 1;
  want.fadeout = 2;
  want.minrepeat = 65535;
  want.randomrepeat = 4;
  EXPECT_EQ(defs.sounds[0], want);
  EXPECT_EQ(defs.sounds[1].audio_tag, "birds");
  EXPECT_EQ(defs.sounds[1].volume, 9);
  EXPECT_EQ(defs.sounds[1].patchid, 0);
  EXPECT_TRUE(defs.anims.empty());
}

TEST(AnimDefs, ABraceWithoutAnOpenSoundClosesTheAudioBlock) {
  const auto defs = ad::parse_animdefs(
      "SECTION: AUDIO\n{\ntag = birds\n}\n"
      "SECTION: SOUND\n{\npatchid = 1\n}\n");
  EXPECT_TRUE(defs.sounds.empty());
}

TEST(AnimDefs, KeysGoToTheFirstOpenBlockOfSoundAudioPieceAnimation) {
  // An audio block opened inside an animation takes the animation's "tag".
  const auto defs = ad::parse_animdefs(
      "SECTION: ANIM\n{\ntag = door\n"
      "SECTION: AUDIO\n{\ntag = creak\n"
      "SECTION: SOUND\n{\ntag = ignored\nmass = 5\npatchid = 2\n}\n"
      "mass = 7\n"
      "}\n"    // closes the animation
      "}\n");  // closes the audio block
  ASSERT_EQ(defs.anims.size(), 1u);
  EXPECT_EQ(defs.anims[0].tag, "door");
  EXPECT_EQ(defs.anims[0].mass, 0.0f);
  ASSERT_EQ(defs.sounds.size(), 1u);
  EXPECT_EQ(defs.sounds[0].audio_tag, "creak");
  EXPECT_EQ(defs.sounds[0].patchid, 2);
}

TEST(AnimDefs, ABraceAfterADroppedBlockGoesOnToCloseASound) {
  // A piece outside any animation is dropped, and its brace closes the sound.
  const auto piece_case = ad::parse_animdefs(
      "SECTION: AUDIO\n{\ntag = wind\nSECTION: SOUND\n{\n"
      "SECTION: PIECE\n{\n}\n"
      "patchid = 8\n}\n}\n");
  ASSERT_EQ(piece_case.sounds.size(), 1u);
  EXPECT_EQ(piece_case.sounds[0].patchid, 0);  // the sound closed before this line

  // So does the brace of an untagged animation.
  const auto anim_case = ad::parse_animdefs(
      "SECTION: AUDIO\n{\ntag = wind\nSECTION: SOUND\n{\npatchid = 4\n"
      "SECTION: ANIM\n{\n}\n");
  ASSERT_EQ(anim_case.sounds.size(), 1u);
  EXPECT_EQ(anim_case.sounds[0].patchid, 4);
  EXPECT_TRUE(anim_case.anims.empty());
}

TEST(AnimDefs, SectionsAndBracesNeedTheirOwnLines) {
  // "SECTION:" with the brace on its line names a block that opens nothing;
  // the key after it goes to the animation that is still open.
  const auto a = one_anim(
      "SECTION: ANIM\n{\ntag = door\n"
      "SECTION: PIECE {\n"
      "{\nmass = 4\n"
      "SECTION: mystery\n{\nradius = 3\n}\n");
  EXPECT_EQ(a.mass, 4.0f);
  EXPECT_EQ(a.radius, 3.0f);
  EXPECT_TRUE(a.pieces.empty());

  // Case-sensitive "SECTION:"; a "{" without a pending name opens nothing.
  EXPECT_TRUE(ad::parse_animdefs("section: ANIM\n{\ntag = x\n}\n").anims.empty());
  EXPECT_TRUE(ad::parse_animdefs("{\ntag = x\n}\n").anims.empty());
  // The section name is trimmed and compared in upper case.
  EXPECT_EQ(one_anim("SECTION:   anim  \n{ trailing text\ntag = t\n} more").tag, "t");
}

TEST(AnimDefs, KeyLinesOutsideBlocksAndOpenBlocksAtTheEndAreDropped) {
  const auto defs = ad::parse_animdefs(
      "tag = loose\n"
      "SECTION: ANIM\n{\ntag = replaced\n"
      "SECTION: ANIM\n{\ntag = kept\n}\n"
      "SECTION: ANIM\n{\ntag = unclosed\n"
      "SECTION: AUDIO\n{\ntag = a\nSECTION: SOUND\n{\npatchid = 1\n");
  ASSERT_EQ(defs.anims.size(), 1u);
  EXPECT_EQ(defs.anims[0].tag, "kept");
  EXPECT_TRUE(defs.sounds.empty());
}

TEST(AnimDefs, CommentsCarriageReturnsAndUnicodeWhiteSpaceAreTrimmed) {
  const auto a = one_anim(
      "// header comment\r\n"
      "\xC2\xA0SECTION: ANIM\xE3\x80\x80\r\n"
      "  {  \r\n"
      "\ttag\xE2\x80\x83=\xE2\x80\x83gate // the gate\r\n"
      "mass = 2 // 9\r\n"
      "}\r\n");
  EXPECT_EQ(a.tag, "gate");
  EXPECT_EQ(a.mass, 2.0f);
}

TEST(AnimDefs, EmptyTextGivesNothing) {
  EXPECT_EQ(ad::parse_animdefs(""), ad::AnimDefs{});
  EXPECT_EQ(ad::parse_animdefs("\n\n}\n}\n{\n"), ad::AnimDefs{});
}

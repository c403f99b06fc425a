/*
 * Reads and writes the name/value rows of a sav file's accessor block, plus the car records that
 * other sections also use. A row stores a terminated name and then its value, with no type tag or
 * length, so the name alone decides, through sav_accessor_kind, how the following bytes are read.
 * parse_sav_accessors walks a block this way with a SavReading, whose position moves forward with
 * each read; serialize_sav_accessors drops rows whose value does not fit their name, sorts the
 * rest and writes them through ValueWriter. read_value and ValueWriter mirror each other field for
 * field, so a layout change has to be made in both.
 */
#include "kvq_formats/sav/accessors.hpp"

#include <algorithm>
#include <array>

#include "kvq_base/try.hpp"
#include "kvq_formats/text.hpp"
#include "sav/write.hpp"

namespace kvq_formats::sav {
namespace {

using detail::put_block;
using detail::put_count;
using detail::put_text;
using detail::put_u32;

// Names are matched byte for byte, case and odd spellings included, so altering one makes files
// that hold the old name fail to parse. A wrong kind would leave the reader in the middle of a
// value or of the next row. Lookup is a linear scan that returns the first match, so the order of
// the entries carries no meaning. The array length has to follow the number of entries: too many
// do not compile, and too few leave value-initialised entries at the end.
constexpr std::array<AccessorDef, 223> kAccessorTable = {{
    {"ABOOL", AccessorKind::Value},
    {"ANINTEGER", AccessorKind::Value},
    {"ANOTHER", AccessorKind::TextInput},
    {"Audio.AmbientLevel", AccessorKind::Value},
    {"Audio.EngineLevel", AccessorKind::Value},
    {"Audio.Mode", AccessorKind::Value},
    {"Audio.MusicLevel", AccessorKind::Value},
    {"Audio.Quality", AccessorKind::Value},
    {"Audio.SfxLevel", AccessorKind::Value},
    {"Audio.SpeechLevel", AccessorKind::Value},
    {"BrakeBias", AccessorKind::Value},
    {"CARSETTINGS.CAR", AccessorKind::Value},
    {"CDPlayer.AvailableList", AccessorKind::Value},
    {"CDPlayer.Options", AccessorKind::Value},
    {"CDPlayer.SelectedList", AccessorKind::Value},
    {"CDPlayer.Title", AccessorKind::Value},
    {"CDPlayer.View", AccessorKind::Value},
    {"COMMS.ACCOUNTID", AccessorKind::TextInput},
    {"COMMS.PASSWORD", AccessorKind::TextInput},
    {"Camera.1", AccessorKind::Value},
    {"Camera.2", AccessorKind::Value},
    {"Camera.3", AccessorKind::Value},
    {"Camera.4", AccessorKind::Value},
    {"Camera.Current", AccessorKind::Value},
    {"Car.ABS", AccessorKind::Value},
    {"Car.Roof", AccessorKind::Value},
    {"Car.Traction", AccessorKind::Value},
    {"Car.Transmission", AccessorKind::Value},
    {"CarCompare.Data", AccessorKind::Value},
    {"Chronicle.Year", AccessorKind::Value},
    {"Comms.ChatInput", AccessorKind::TextInput},
    {"Comms.Collision", AccessorKind::Value},
    {"Comms.Data", AccessorKind::Data},
    {"Comms.GameMode", AccessorKind::Value},
    {"Comms.GameName", AccessorKind::TextInput},
    {"Comms.GamesList", AccessorKind::Value},
    {"Comms.IP", AccessorKind::TextInput},
    {"Comms.IPList", AccessorKind::TextList},
    {"Comms.LobbyPlayerList", AccessorKind::Value},
    {"Comms.ModemList", AccessorKind::TextList},
    {"Comms.PhoneList", AccessorKind::TextList},
    {"Comms.PhoneNumber", AccessorKind::TextInput},
    {"Comms.PlayerList", AccessorKind::Value},
    {"Comms.Positional", AccessorKind::Value},
    {"Comms.PrimaryServerInput", AccessorKind::TextInput},
    {"Comms.ServerList", AccessorKind::Value},
    {"Controller.Accel", AccessorKind::ControllerBinding},
    {"Controller.AllControllers", AccessorKind::TextList},
    {"Controller.AllPads", AccessorKind::TextList},
    {"Controller.Brake", AccessorKind::ControllerBinding},
    {"Controller.CameraView", AccessorKind::ControllerBinding},
    {"Controller.HandBrake", AccessorKind::ControllerBinding},
    {"Controller.Hazards", AccessorKind::ControllerBinding},
    {"Controller.Horn", AccessorKind::ControllerBinding},
    {"Controller.LeftTurnSignal", AccessorKind::ControllerBinding},
    {"Controller.Lights", AccessorKind::ControllerBinding},
    {"Controller.LookBehind", AccessorKind::ControllerBinding},
    {"Controller.LookForward", AccessorKind::ControllerBinding},
    {"Controller.LookLeft", AccessorKind::ControllerBinding},
    {"Controller.LookRight", AccessorKind::ControllerBinding},
    {"Controller.Pause", AccessorKind::ControllerBinding},
    {"Controller.ResetCar", AccessorKind::ControllerBinding},
    {"Controller.RightTurnSignal", AccessorKind::ControllerBinding},
    {"Controller.ShiftDown", AccessorKind::ControllerBinding},
    {"Controller.ShiftUp", AccessorKind::ControllerBinding},
    {"Controller.SteerLeft", AccessorKind::ControllerBinding},
    {"Controller.SteerRight", AccessorKind::ControllerBinding},
    {"DealerCar.Car", AccessorKind::Value},
    {"DealerCar.Colour", AccessorKind::Colour},
    {"DealerCar.IntColour", AccessorKind::Colour},
    {"Display.Damage", AccessorKind::Value},
    {"Display.DispCols", AccessorKind::Value},
    {"Display.Gear", AccessorKind::Value},
    {"Display.Map", AccessorKind::Value},
    {"Display.MapScale", AccessorKind::Value},
    {"Display.OppList", AccessorKind::Value},
    {"Display.RearView", AccessorKind::Value},
    {"Display.RecordTime", AccessorKind::Value},
    {"Display.ScreenLayout", AccessorKind::Value},
    {"Display.SpeedUnits", AccessorKind::Value},
    {"Display.Speedometer", AccessorKind::Value},
    {"Display.SplitTimes", AccessorKind::Value},
    {"Display.Tach", AccessorKind::Value},
    {"Display.Translucency", AccessorKind::Value},
    {"FDPrizeCars.Car", AccessorKind::Value},
    {"FDownForce", AccessorKind::Value},
    {"FF.CollisionVolume", AccessorKind::Value},
    {"FF.EngineVolume", AccessorKind::Value},
    {"FF.RoadGripVolume", AccessorKind::Value},
    {"FF.RoadVolume", AccessorKind::Value},
    {"FF.TotalVolume", AccessorKind::Value},
    {"FTirePressure", AccessorKind::Value},
    {"Factory.Data", AccessorKind::Data},
    {"Factory.MissionCheat", AccessorKind::Value},
    {"Factory.ProfileNum", AccessorKind::Value},
    {"FactoryDriver.Car", AccessorKind::Value},
    {"Game.Damage", AccessorKind::Value},
    {"Game.Difficutly", AccessorKind::Value},
    {"Game.GameType", AccessorKind::Value},
    {"Game.MaxHumanCars", AccessorKind::Value},
    {"Game.NumKOOpponents", AccessorKind::Value},
    {"Game.NumOpponents", AccessorKind::Value},
    {"Gear0", AccessorKind::Value},
    {"Gear1", AccessorKind::Value},
    {"Gear2", AccessorKind::Value},
    {"Gear3", AccessorKind::Value},
    {"Gear4", AccessorKind::Value},
    {"Gear5", AccessorKind::Value},
    {"Gear6", AccessorKind::Value},
    {"Gear7", AccessorKind::Value},
    {"GenericCar.Car", AccessorKind::Value},
    {"GenericCar.Colour", AccessorKind::Colour},
    {"GenericCar2.Car", AccessorKind::Value},
    {"Graphics.CarChrome", AccessorKind::Value},
    {"Graphics.CarDetail", AccessorKind::Value},
    {"Graphics.DetailedShadows", AccessorKind::Value},
    {"Graphics.GammaCorrection", AccessorKind::Value},
    {"Graphics.Headlights", AccessorKind::Value},
    {"Graphics.LensFlare", AccessorKind::Value},
    {"Graphics.Reflections", AccessorKind::Value},
    {"Graphics.Resolutions", AccessorKind::TextList},
    {"Graphics.ShadowMapping", AccessorKind::Value},
    {"Graphics.SkyRendering", AccessorKind::Value},
    {"Graphics.SpecialFX", AccessorKind::Value},
    {"Graphics.TextureDetail", AccessorKind::Value},
    {"Graphics.TexturedDamage", AccessorKind::Value},
    {"Graphics.TripleBuffer", AccessorKind::Value},
    {"Graphics.ViewDistance", AccessorKind::Value},
    {"Graphics.WideScreen", AccessorKind::Value},
    {"Knockout.Direction", AccessorKind::Value},
    {"Knockout.Laps", AccessorKind::Value},
    {"Knockout.Track", AccessorKind::Value},
    {"Knockout.TrackNumber", AccessorKind::Value},
    {"Knockout.Traffic", AccessorKind::Value},
    {"LoopedTrack.Track", AccessorKind::Value},
    {"OpponentCar.Car", AccessorKind::OpponentCarList},
    {"OwnedCar.DecalNum", AccessorKind::Value},
    {"OwnedCar.ExtColour", AccessorKind::Colour},
    {"OwnedCar.IntColour", AccessorKind::Colour},
    {"OwnedCar.PackageNum", AccessorKind::Value},
    {"OwnedCar.S1Colour", AccessorKind::Colour},
    {"OwnedCar.S2Colour", AccessorKind::Colour},
    {"OwnedCars.Car", AccessorKind::CarList},
    {"Parts.AllParts", AccessorKind::Value},
    {"Parts.InstallList", AccessorKind::Value},
    {"Parts.OwnedDamageRepairList", AccessorKind::Value},
    {"Parts.RepairShoppingList", AccessorKind::Value},
    {"Parts.ShoppingList", AccessorKind::Value},
    {"Parts.UsedDamageList", AccessorKind::Value},
    {"PrizeCars.Car", AccessorKind::Value},
    {"QUICKFIX.BODYWORK", AccessorKind::Value},
    {"QUICKFIX.BRAKES", AccessorKind::Value},
    {"QUICKFIX.COSMETIC", AccessorKind::Value},
    {"QUICKFIX.ENGINE", AccessorKind::Value},
    {"QUICKFIX.OVERALL", AccessorKind::Value},
    {"QUICKFIX.SHOCKS", AccessorKind::Value},
    {"QUICKFIX.SUSPENSION", AccessorKind::Value},
    {"QUICKFIX.SWAYBARS", AccessorKind::Value},
    {"QUICKFIX.TIRES", AccessorKind::Value},
    {"QUICKFIX.TRANSMISSION", AccessorKind::Value},
    {"RDownForce", AccessorKind::Value},
    {"RTirePressure", AccessorKind::Value},
    {"Record.Track", AccessorKind::Value},
    {"Replay.List", AccessorKind::TextList},
    {"RideHeight", AccessorKind::Value},
    {"ShockRate", AccessorKind::Value},
    {"Showcase.Text", AccessorKind::Data},
    {"SliderA.Max", AccessorKind::AxisBound},
    {"SliderA.Min", AccessorKind::AxisBound},
    {"SliderB.Max", AccessorKind::AxisBound},
    {"SliderB.Min", AccessorKind::AxisBound},
    {"SteeringToe", AccessorKind::Value},
    {"Suspension", AccessorKind::Value},
    {"Test.Windowed", AccessorKind::Value},
    {"Tournament.Data", AccessorKind::Data},
    {"Tournament.EventType", AccessorKind::Value},
    {"Tournament.RemainingTracks", AccessorKind::Value},
    {"Tournament.Tournament", AccessorKind::Value},
    {"Track.Records", AccessorKind::Value},
    {"Track1.Direction", AccessorKind::Value},
    {"Track1.Laps", AccessorKind::Value},
    {"Track1.Track", AccessorKind::Value},
    {"Track1.Traffic", AccessorKind::Value},
    {"Track2.Direction", AccessorKind::Value},
    {"Track2.Laps", AccessorKind::Value},
    {"Track2.Track", AccessorKind::Value},
    {"Track2.Traffic", AccessorKind::Value},
    {"Track3.Direction", AccessorKind::Value},
    {"Track3.Laps", AccessorKind::Value},
    {"Track3.Track", AccessorKind::Value},
    {"Track3.Traffic", AccessorKind::Value},
    {"Track4.Direction", AccessorKind::Value},
    {"Track4.Laps", AccessorKind::Value},
    {"Track4.Track", AccessorKind::Value},
    {"Track4.Traffic", AccessorKind::Value},
    {"Track5.Direction", AccessorKind::Value},
    {"Track5.Laps", AccessorKind::Value},
    {"Track5.Track", AccessorKind::Value},
    {"Track5.Traffic", AccessorKind::Value},
    {"Track6.Direction", AccessorKind::Value},
    {"Track6.Laps", AccessorKind::Value},
    {"Track6.Track", AccessorKind::Value},
    {"Track6.Traffic", AccessorKind::Value},
    {"Track7.Direction", AccessorKind::Value},
    {"Track7.Laps", AccessorKind::Value},
    {"Track7.Track", AccessorKind::Value},
    {"Track7.Traffic", AccessorKind::Value},
    {"UsedCar.Car", AccessorKind::CarList},
    {"UserList.NameInput", AccessorKind::TextInput},
    {"UserList.UserList", AccessorKind::TextList},
    {"XAxis.Max", AccessorKind::AxisBound},
    {"XAxis.Min", AccessorKind::AxisBound},
    {"XRot.Max", AccessorKind::AxisBound},
    {"XRot.Min", AccessorKind::AxisBound},
    {"YAxis.Max", AccessorKind::AxisBound},
    {"YAxis.Min", AccessorKind::AxisBound},
    {"YRot.Max", AccessorKind::AxisBound},
    {"YRot.Min", AccessorKind::AxisBound},
    {"ZAxis.Max", AccessorKind::AxisBound},
    {"ZAxis.Min", AccessorKind::AxisBound},
    {"ZRot.Max", AccessorKind::AxisBound},
    {"ZRot.Min", AccessorKind::AxisBound},
    {"zMergedList.Car", AccessorKind::Value},
}};

// The file stores no count for these records, so reader and writer have to share this number.
constexpr std::size_t kOpponentCars = 7;
// Has to stay spelled as in the table, because the writer finds the entry by looking this name up.
constexpr std::string_view kPasswordAccessor = "COMMS.PASSWORD";

// Covers the space and the five control characters from tab (9) to carriage return (13),
// independent of the locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only narrows the view, so the result points into the caller's characters and lives no longer
// than they do. Text made up of nothing but spaces gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The table entry a name's value is stored under (none for a slider bar,
// which is always a Value, or an unregistered name).
const AccessorDef* table_entry(std::string_view name) {
  // The lookup ignores everything from the first parenthesis on, so "Track1.Laps (2)" resolves to
  // the key "Track1.Laps". Spaces are trimmed only in that case: "Track1.Laps " with a trailing
  // space and no parenthesis finds nothing.
  const std::size_t paren = name.find('(');
  const std::string_view key = paren == std::string_view::npos ? name : trim(name.substr(0, paren));
  for (const AccessorDef& def : kAccessorTable) {
    if (def.name.size() == key.size() && def.name == key) return &def;
  }
  return nullptr;
}

// Trailing digits are dropped before the suffix test, so "Car.SliderBar12" is tested as
// "Car.SliderBar" and accepted. Unlike table_entry, this makes no cut at a parenthesis, so
// "Car.SliderBar(2)" is not a slider bar.
bool is_slider_bar(std::string_view name) {
  while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.remove_suffix(1);
  return name.size() >= 10 && (name.ends_with(".SliderBar") || name.ends_with(".Sliderbar"));
}

// These two lists store a count and their texts ahead of the value, while the other text lists
// store the value alone. The whole name is compared, without the cut that table_entry makes at a
// parenthesis. Reader and writer both ask this function, which keeps them in step.
bool has_list_form(std::string_view name) {
  return name == "Comms.PhoneList" || name == "Comms.IPList";
}

// Reads N consecutive 32-bit values in file order. The first failed read is returned at once and
// the partly filled array is dropped.
template <std::size_t N>
Result<std::array<std::uint32_t, N>> read_values(SavReading& r) {
  std::array<std::uint32_t, N> out{};
  for (auto& v : out) {
    KVQ_TRY(v, r.u32());
  }
  return out;
}

// Expects `kind` to be what sav_accessor_kind gives for `name`. The name is needed as well,
// because rows of kind TextList come in two layouts. On success the reader stands on the first
// byte of the next row's name, or at the end of the block.
Result<AccessorValue> read_value(SavReading& r, std::string_view name, AccessorKind kind) {
  switch (kind) {
    case AccessorKind::Value: {
      KVQ_TRY(const std::uint32_t v, r.u32());
      return accessor::Value{v};
    }
    case AccessorKind::TextInput: {
      KVQ_TRY(std::string t, r.text());
      return accessor::TextInput{std::move(t)};
    }
    case AccessorKind::TextList: {
      accessor::TextList list;
      // `items` stays unset for names without the list form, which keeps them apart from a stored
      // list of zero texts.
      if (has_list_form(name)) {
        KVQ_TRY(const std::uint32_t count, r.u32());
        std::vector<std::string> items;
        // The count comes from the file, so the vector grows one text at a time instead of being
        // reserved up front. A text takes at least its terminator, so an excessive count ends at
        // the first missing one.
        for (std::uint32_t i = 0; i < count; ++i) {
          KVQ_TRY(std::string t, r.text());
          items.push_back(std::move(t));
        }
        list.items = std::move(items);
      }
      // The value stands behind the texts, so it can be located only once all of them have been
      // read.
      KVQ_TRY(list.value, r.u32());
      return list;
    }
    case AccessorKind::Colour: {
      KVQ_TRY(const auto v, read_values<2>(r));
      return accessor::Colour{v[0], v[1]};
    }
    case AccessorKind::CarList: {
      KVQ_TRY(const auto v, read_values<2>(r));
      return accessor::CarList{v[0], v[1]};
    }
    case AccessorKind::OpponentCarList: {
      accessor::OpponentCarList list;
      KVQ_TRY(list.value, r.u32());
      // All seven records have to be present: a block that ends after the third fails the row.
      // Their lengths vary with the pairs they hold, so none can be found without reading those
      // before it.
      for (std::size_t i = 0; i < kOpponentCars; ++i) {
        KVQ_TRY(SavCarRecord car, read_sav_blob_record(r));
        list.cars.push_back(std::move(car));
      }
      return list;
    }
    case AccessorKind::AxisBound: {
      // Seventeen 32-bit values take 68 bytes in the file.
      KVQ_TRY(const auto v, read_values<17>(r));
      return accessor::AxisBound{v};
    }
    case AccessorKind::ControllerBinding: {
      // Six 32-bit values take 24 bytes in the file.
      KVQ_TRY(const auto v, read_values<6>(r));
      return accessor::ControllerBinding{v};
    }
    case AccessorKind::Data:
      // Takes nothing from the reader: the row is its name alone, and the next name starts right
      // after the terminator.
      return accessor::Data{};
  }
  // Reached only if `kind` holds a number outside the cases above; the function still has to
  // return a value on that path.
  return accessor::Data{};
}

// Visitor that appends a row's value, after serialize_sav_accessors has written the name. It holds
// references to the row and the output, so it must not outlive either. The row is needed because
// its name, not only the value's type, affects how texts and text lists are written.
struct ValueWriter {
  const SavAccessorRow& row;
  std::vector<std::uint8_t>& out;

  void operator()(const accessor::Value& v) const { put_u32(out, v.value); }
  void operator()(const accessor::TextInput& v) const {
    // A row that resolves to the password entry is written with an empty text, so the text it
    // holds does not reach the file while the row stays readable. Comparing table entries instead
    // of names also covers variants such as "COMMS.PASSWORD(1)". The lookup of row.name is not
    // null here, since the filter has already dropped unregistered names.
    put_text(out, table_entry(row.name) == table_entry(kPasswordAccessor) ? std::string_view{}
                                                                            : v.text);
  }
  void operator()(const accessor::TextList& v) const {
    // Texts held under a name without the list form are left out, since the reader would take
    // their bytes for the value. Under a list-form name an unset list is written as a count of 0,
    // so it reads back as set but empty.
    if (has_list_form(row.name)) {
      put_count(out, v.items ? v.items->size() : 0);
      if (v.items) {
        for (const auto& item : *v.items) put_text(out, item);
      }
    }
    put_u32(out, v.value);
  }
  void operator()(const accessor::Colour& v) const {
    put_u32(out, v.first);
    put_u32(out, v.second);
  }
  void operator()(const accessor::CarList& v) const {
    put_u32(out, v.first);
    put_u32(out, v.second);
  }
  void operator()(const accessor::OpponentCarList& v) const {
    put_u32(out, v.value);
    static const SavCarRecord kEmptyCar;
    // Seven records go out whatever the list holds: with three cars, four default records are
    // added, and with nine, the last two are dropped. Writing fewer would make the reader take the
    // next row's bytes for a car.
    for (std::size_t i = 0; i < kOpponentCars; ++i) {
      write_sav_blob_record(i < v.cars.size() ? v.cars[i] : kEmptyCar, out);
    }
  }
  void operator()(const accessor::AxisBound& v) const {
    for (auto x : v.values) put_u32(out, x);
  }
  void operator()(const accessor::ControllerBinding& v) const {
    for (auto x : v.values) put_u32(out, x);
  }
  // std::visit needs an overload for this alternative too, even though the row ends with its name.
  void operator()(const accessor::Data&) const {}
};

}  // namespace

// The span refers to a constant with static lifetime, so callers may keep it.
std::span<const AccessorDef> accessor_table() { return kAccessorTable; }

// Slider bars are tested by pattern first, as they have no table entries: "Car.SliderBar3" gives
// Value. An empty result means that the layout is unknown, on which parse_sav_accessors fails and
// the filter drops the row.
std::optional<AccessorKind> sav_accessor_kind(std::string_view name) {
  if (is_slider_bar(name)) return AccessorKind::Value;
  if (const AccessorDef* def = table_entry(name)) return def->kind;
  return std::nullopt;
}

// The position moves only after a successful read, so a failed one leaves the reader where it was.
// The reads below keep the same rule.
Result<std::uint8_t> SavReading::u8() {
  KVQ_TRY(const std::uint8_t v, reader_.u8_at(pos_, "sav"));
  pos_ += 1;
  return v;
}
Result<std::uint16_t> SavReading::u16() {
  KVQ_TRY(const std::uint16_t v, reader_.u16_at(pos_, "sav"));
  pos_ += 2;
  return v;
}
Result<std::uint32_t> SavReading::u32() {
  KVQ_TRY(const std::uint32_t v, reader_.u32_at(pos_, "sav"));
  pos_ += 4;
  return v;
}
// Returns a view, so callers that keep the bytes copy them into their own vectors, as
// read_sav_blob_record does. The length is 64 bits wide, so a 32-bit length from the file fits
// without narrowing.
Result<std::span<const std::uint8_t>> SavReading::bytes(std::uint64_t n) {
  KVQ_TRY(const auto v, reader_.bytes_at(pos_, n, "sav"));
  pos_ += n;
  return v;
}
// Reads up to the next zero byte and steps over it. The bytes 43 61 72 00 give "Car" and move the
// position by 4; a zero byte at once gives an empty text and moves it by 1.
Result<std::string> SavReading::text() {
  const auto data = reader_.data();
  // Has to come before subspan, which must not start past the end. Even an empty text needs its
  // terminator, so one byte is reported missing.
  if (pos_ >= data.size()) return fail(FormatError::truncated("sav", pos_, 1));
  const auto rest = data.subspan(static_cast<std::size_t>(pos_));
  const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  // The reported offset is where the text starts, not where the data runs out.
  if (end == rest.end()) return fail(FormatError::truncated("sav", pos_, 1));
  const auto n = static_cast<std::size_t>(end - rest.begin());
  std::string out;
  out.reserve(n);
  text::decode_latin1(rest.first(n), out);
  // n counts stored bytes, which need not equal the length of the decoded string; the extra 1 is
  // the terminator.
  pos_ += n + 1;
  return out;
}

// The record is a fixed block, two counts and two lists of 8-byte pairs. With counts 2 and 1 it
// takes kSavCarBlockSize + 8 + 24 bytes. No total size is stored, so whatever follows can be found
// only by reading the record through.
Result<SavCarRecord> read_sav_blob_record(SavReading& r) {
  SavCarRecord car;
  KVQ_TRY(const auto block, r.bytes(kSavCarBlockSize));
  car.block.assign(block.begin(), block.end());
  KVQ_TRY(const std::uint32_t first, r.u32());
  // Both counts stand ahead of either list, so this one cannot be read after the first list.
  KVQ_TRY(const std::uint32_t second, r.u32());
  // Item by item: a huge count in a short file fails at the first missing pair.
  for (std::uint32_t i = 0; i < first; ++i) {
    KVQ_TRY(const std::uint32_t a, r.u32());
    KVQ_TRY(const std::uint32_t b, r.u32());
    car.first_pairs.emplace_back(a, b);
  }
  for (std::uint32_t i = 0; i < second; ++i) {
    KVQ_TRY(const std::uint32_t a, r.u32());
    KVQ_TRY(const std::uint32_t b, r.u32());
    car.second_pairs.emplace_back(a, b);
  }
  return car;
}

// Keeps the order that read_sav_blob_record expects. put_block cuts or zero-pads the block to its
// fixed size, so the counts land where the reader looks for them even if the caller's block has
// another length.
void write_sav_blob_record(const SavCarRecord& car, std::vector<std::uint8_t>& out) {
  put_block(out, car.block, kSavCarBlockSize);
  put_count(out, car.first_pairs.size());
  put_count(out, car.second_pairs.size());
  for (const auto& [a, b] : car.first_pairs) {
    put_u32(out, a);
    put_u32(out, b);
  }
  for (const auto& [a, b] : car.second_pairs) {
    put_u32(out, a);
    put_u32(out, b);
  }
}

// Reads rows until the block is used up, as no row count is stored. Rows keep the file's order,
// and a repeated name gives a further row. One bad row fails the whole parse, and an empty block
// gives no rows.
Result<std::vector<SavAccessorRow>> parse_sav_accessors(std::span<const std::uint8_t> block) {
  SavReading r(block);
  std::vector<SavAccessorRow> rows;
  while (!r.at_end()) {
    KVQ_TRY(std::string name, r.text());
    const auto kind = sav_accessor_kind(name);
    if (!kind) {
      // The length of an unregistered name's value is unknown, so the row cannot be skipped. The
      // reported position lies just after the name and counts from the start of this block, not of
      // the file.
      return fail(FormatError::unexpected_value("sav accessors", r.pos(),
                                                "a registered accessor name", std::move(name)));
    }
    KVQ_TRY(AccessorValue value, read_value(r, name, *kind));
    // The name is moved only here, after read_value has used it through a string view.
    rows.push_back({std::move(name), std::move(value)});
  }
  return rows;
}

// The result refers to the caller's rows instead of copying them, so they must stay in place while
// it is in use. Their order is kept.
std::vector<std::reference_wrapper<const SavAccessorRow>> filter_sav_rows_by_kind(
    std::span<const SavAccessorRow> rows) {
  std::vector<std::reference_wrapper<const SavAccessorRow>> kept;
  kept.reserve(rows.size());
  for (const SavAccessorRow& row : rows) {
    // An unregistered name gives an empty optional, which equals no kind, so its row is dropped
    // too. A Colour held under "Car.ABS" is also dropped: of its 8 bytes the reader would take 4
    // as the Value and the other 4 as the start of the next name.
    if (sav_accessor_kind(row.name) == row.kind()) kept.emplace_back(row);
  }
  return kept;
}

SavAccessorBlock serialize_sav_accessors(std::span<const SavAccessorRow> rows) {
  auto kept = filter_sav_rows_by_kind(rows);
  // Names compare by byte, so capitals come before small letters: "COMMS.PASSWORD" precedes
  // "Camera.1". The stable sort keeps rows of equal name in the caller's order. Parsing a block
  // and writing it back can therefore reorder its rows.
  std::stable_sort(kept.begin(), kept.end(), [](const SavAccessorRow& a, const SavAccessorRow& b) {
    return a.name < b.name;
  });
  SavAccessorBlock block;
  // Dropping a row is not an error, so this count is how the caller learns of it.
  block.rows_left_out = rows.size() - kept.size();
  for (const SavAccessorRow& row : kept) {
    put_text(block.bytes, row.name);
    std::visit(ValueWriter{row, block.bytes}, row.value);
  }
  return block;
}

}  // namespace kvq_formats::sav

/*
 * Turns the command line into a TestViewerOptions, including the input messages to send. The
 * parsing helpers answer false for malformed text; TestViewerOptionsParse wraps them in handlers
 * kept in a table by option name, walks argv once and stops at the first option it cannot take.
 * What depends on several options, such as the discovery address and the compression codes, is
 * settled after the walk, so the order of those options does not matter. Input messages are built
 * as complete headers during the walk, so a malformed one is refused here and not while sending.
 */
#include "TestViewerOptions.h"

#include <uuid/uuid.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "ItsviewCommLayer4IdentificationData.h"
#include "L5Protocol.h"
#include "ViewerSocket.h"

namespace {

// The values in parentheses are the defaults, which are set elsewhere: port 28252 and ping
// interval 5000, for example, are initialisers in TestViewerOptions. Changing a default there
// means changing this text too.
const char kUsage[] =
    "usage: testviewer [options]\n"
    "Connects to a tessaview server as a viewer, shows what it receives as one JSON line.\n"
    "  --host ADDR               server address (127.0.0.1)\n"
    "  --port N                  server port (28252)\n"
    "  --discover                ask for the discovery reply first\n"
    "  --discover-only           only ask for the discovery reply\n"
    "  --discover-address ADDR   where the request goes (the host; a broadcast address is allowed)\n"
    "  --tls                     connect with TLS\n"
    "  --password TEXT           the server's password for the TLS key (implies --tls)\n"
    "  --psk-suffix HEX          the key suffix the server was built with (the shipped one)\n"
    "  --client-type N           0..2 display viewer, 3 speaker (0)\n"
    "  --os-type N               1 Windows, 2 UWP, 3 Android, 4 iOS (1)\n"
    "  --encoding jpeg|h264|raw  compression asked for (jpeg)\n"
    "  --legacy                  identify as an older viewer (no DISPLAY_SETTINGS)\n"
    "  --quality N               compression quality (80)\n"
    "  --subsampling N           chroma subsampling of an older viewer (1)\n"
    "  --fps-code N              0 = 30, 1 = 60, else the rate (0)\n"
    "  --feature-flags N         identification feature flags (0)\n"
    "  --version MAJOR.MINOR     protocol version sent (4.8)\n"
    "  --resolution WxH          a display mode; repeat for more (1280x720)\n"
    "  --device-id TEXT          device identification (a fresh GUID each run, as real viewers send)\n"
    "  --device-name TEXT        device name (testviewer)\n"
    "  --frames N                stop after N frame messages\n"
    "  --duration MS             stop MS after identification\n"
    "  --timeout MS              longest wait for a reply, a handshake or the next frame (10000)\n"
    "  --ack-stop-after N        acknowledge only the first N frame messages\n"
    "  --ack-resume-after MS     MS after the first unacknowledged frame, acknowledge again\n"
    "  --ping-interval MS        send a viewer-active PING this often, 0 never (5000)\n"
    "  --input-after-frames N    send the input below after N frame messages, 0 at once (1)\n"
    "  --mouse DX,DY,WHEEL,FLAGS,EXTRA\n"
    "  --key WORD1,WORD2,FLAGS\n"
    "  --touch X,Y,SURFACEW,SURFACEH,FLAGS,VALUE[,X,Y,FLAGS]...\n"
    "  --pen SURFACEW,SURFACEH,X,Y,TILT1,TILT2,PRESSURE,CONTACT,ERASER,BARREL,INRANGE\n"
    "  --rotation N              a ROTATION message\n"
    "  --stream-state N          an EVT_DISPLAY_SETTINGS message (1 paused, 2 resumed)\n"
    "                            (input messages go out in the order given)\n"
    "  --png FILE                save the last picture as PNG\n"
    "  --png-each PREFIX         save every decoded picture as PREFIX-NNNN.png\n"
    "  --help\n";

// Base 0 lets the prefix choose the radix: "0x10" is 16 and "010" is 8. The whole text must be
// consumed, so "12a" and "" are refused. A number beyond 64 bits is clamped by strtoll and still
// accepted; a range is checked by the caller where one applies.
bool Number(const std::string& text, int64_t& value) {
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 0);
  return !text.empty() && end && *end == '\0';
}

// An empty part in the middle is kept, so "1,,2" gives three parts, but getline yields nothing
// after a final separator: "1,2," gives two. Empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

// Empty text succeeds with no values, so callers must check the count as well as the result. On
// failure, values holds the numbers before the bad part.
bool Numbers(const std::string& text, std::vector<int64_t>& values) {
  values.clear();
  for (const std::string& part : Split(text, ',')) {
    int64_t value;
    if (!Number(part, value)) return false;
    values.push_back(value);
  }
  return true;
}

// Real viewers identify with a GUID text; the engine names a monitor's touch
// and pen devices by it.
std::string GuidTextFresh() {
  uuid_t guid;
  uuid_generate_random(guid);
  // A GUID text is 36 characters, plus the terminating zero that uuid_unparse_upper writes.
  char text[37];
  uuid_unparse_upper(guid, text);
  return text;
}

std::u16string Utf16(const std::string& text) {
  // Device texts are ASCII in practice; other bytes pass as Latin-1.
  std::u16string wide;
  // The unsigned type matters: byte 0xE9 must become U+00E9, while a signed char would be
  // sign-extended to 0xFFE9.
  for (unsigned char c : text) wide += static_cast<char16_t>(c);
  return wide;
}

// The five numbers fill consecutive 32-bit words in the order typed. Negative movements keep their
// two's complement bits, so -5 is sent as 0xFFFFFFFB.
bool MouseBuild(const std::string& text, SmplHeader& header) {
  std::vector<int64_t> v;
  if (!Numbers(text, v) || v.size() != 5) return false;
  header = ViewerMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_MOUSE);
  for (size_t i = 0; i < 5; ++i) header.U32Set(SMPL_OFFSET_MOUSE + 4 * i, static_cast<uint32_t>(v[i]));
  return true;
}

bool KeyBuild(const std::string& text, SmplHeader& header) {
  std::vector<int64_t> v;
  if (!Numbers(text, v) || v.size() != 3) return false;
  header = ViewerMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_KEYBOARD,
                              {{SMPL_OFFSET_KEYBOARD_WORD_1, static_cast<uint32_t>(v[0])},
                               {SMPL_OFFSET_KEYBOARD_WORD_2, static_cast<uint32_t>(v[1])},
                               {SMPL_OFFSET_KEYBOARD_FLAGS, static_cast<uint32_t>(v[2])}});
  return true;
}

// Six numbers describe the first contact together with the surface, and each further contact adds
// three. The size is compared with 6 before the subtraction, because the unsigned difference would
// wrap for a shorter list.
bool TouchBuild(const std::string& text, SmplHeader& header) {
  std::vector<int64_t> v;
  if (!Numbers(text, v) || v.size() < 6 || (v.size() - 6) % 3 != 0) return false;
  // With 12 numbers this is (12 - 6) / 3 = 2 further contacts, three in all; the message carries
  // the 2, as its field holds the count minus one. The limit below is on the total.
  const size_t further = (v.size() - 6) / 3;
  if (further + 1 > SMPL_TOUCH_CONTACTS_MAX) return false;
  header = ViewerMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_TOUCH,
                              {{SMPL_OFFSET_TOUCH_X, static_cast<uint32_t>(v[0])},
                               {SMPL_OFFSET_TOUCH_Y, static_cast<uint32_t>(v[1])},
                               {SMPL_OFFSET_TOUCH_SURFACE_WIDTH, static_cast<uint32_t>(v[2])},
                               {SMPL_OFFSET_TOUCH_SURFACE_HEIGHT, static_cast<uint32_t>(v[3])},
                               {SMPL_OFFSET_TOUCH_FLAGS, static_cast<uint32_t>(v[4])},
                               {SMPL_OFFSET_TOUCH_VALUE, static_cast<uint32_t>(v[5])},
                               {SMPL_OFFSET_TOUCH_COUNT_MINUS_1, static_cast<uint32_t>(further)}});
  for (size_t i = 0; i < 3 * further; ++i)
    header.U32Set(SMPL_OFFSET_TOUCH_FURTHER + 4 * i, static_cast<uint32_t>(v[6 + i]));
  return true;
}

// The 11 parts are two integers for the surface, five floats (parts 2 to 6) and four states (parts
// 7 to 10). They are split as text first because the floats may have fractions, which Numbers
// would refuse. A failure midway leaves header partly filled, and the caller then drops it.
bool PenBuild(const std::string& text, SmplHeader& header) {
  const std::vector<std::string> parts = Split(text, ',');
  if (parts.size() != 11) return false;
  int64_t width, height;
  if (!Number(parts[0], width) || !Number(parts[1], height)) return false;
  header = ViewerMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_PEN,
                              {{SMPL_OFFSET_PEN_SURFACE_WIDTH, static_cast<uint32_t>(width)},
                               {SMPL_OFFSET_PEN_SURFACE_HEIGHT, static_cast<uint32_t>(height)}});
  for (size_t i = 0; i < 5; ++i) {
    char* end = nullptr;
    const float value = std::strtof(parts[2 + i].c_str(), &end);
    if (parts[2 + i].empty() || *end != '\0') return false;
    header.FloatSet(SMPL_OFFSET_PEN_FLOATS + 4 * i, value);
  }
  for (size_t i = 0; i < 4; ++i) {
    int64_t state;
    if (!Number(parts[7 + i], state)) return false;
    // States are single bytes next to each other, unlike the four-byte floats above; any nonzero
    // number counts as set.
    header.Bytes[SMPL_OFFSET_PEN_STATES + i] = state != 0 ? 1 : 0;
  }
  return true;
}

// Builds a message whose only argument is one 32-bit word at the given offset; rotation and stream
// state differ only in type and offset.
bool WordMessageBuild(uint32_t type, size_t offset, const std::string& text, SmplHeader& header) {
  int64_t value;
  if (!Number(text, value)) return false;
  header = ViewerMessageBuild(type, {{offset, static_cast<uint32_t>(value)}});
  return true;
}

// Splitting at 'x' also rules out hexadecimal sizes: "0x500x720" gives three parts and is refused.
// Zero and negative sizes are rejected before the conversion to unsigned could turn them into huge
// ones.
bool Resolution(const std::string& text, std::pair<uint32_t, uint32_t>& resolution) {
  const std::vector<std::string> parts = Split(text, 'x');
  int64_t width, height;
  if (parts.size() != 2 || !Number(parts[0], width) || !Number(parts[1], height) || width <= 0 || height <= 0)
    return false;
  resolution = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  return true;
}

}  // namespace

const char* TestViewerUsageGet() { return kUsage; }

// Expects o with its default values, since an option that is not given leaves its field alone,
// apart from the identification fields set here. When it returns false, o may already hold the
// values of the options before the bad one.
bool TestViewerOptionsParse(int argc, char** argv, TestViewerOptions& o, std::string& error) {
  ViewerIdentification& id = o.identification;
  id.compressionType = 3;
  // Emptied so that the first --resolution does not join a preset mode; the default is added after
  // the walk if the list is still empty.
  id.resolutions.clear();
  id.deviceIdentification = Utf16(GuidTextFresh());
  id.deviceName = u"testviewer";
  std::string encoding = "jpeg";
  bool legacy = false;

  using Handler = std::function<bool(const std::string&)>;
  // Makes a handler that stores a number in field after checking the range on the 64-bit value.
  // Checking before the cast is what keeps --port 65537 from becoming port 1. The handler refers
  // to the field itself, so it may only be used while that field exists; here both tables end with
  // this call.
  auto integer = [](auto& field, int64_t minimum, int64_t maximum) {
    return Handler([&field, minimum, maximum](const std::string& text) {
      int64_t value;
      if (!Number(text, value) || value < minimum || value > maximum) return false;
      field = static_cast<std::remove_reference_t<decltype(field)>>(value);
      return true;
    });
  };
  auto text = [](std::string& field) {
    return Handler([&field](const std::string& value) {
      field = value;
      return true;
    });
  };
  // Makes a handler that appends one built message to o.input, so repeated input options add up
  // and keep the order of the command line across all kinds. The builder is a plain function
  // pointer, which is why the lambdas passed below capture nothing.
  auto message = [&o](bool (*build)(const std::string&, SmplHeader&)) {
    return Handler([&o, build](const std::string& value) {
      SmplHeader header;
      if (!build(value, header)) return false;
      o.input.push_back(header);
      return true;
    });
  };
  const std::map<std::string, Handler> valued = {
      {"--host", text(o.host)},
      {"--port", integer(o.port, 1, 65535)},
      {"--discover-address", text(o.discoverAddress)},
      {"--password", Handler([&o](const std::string& value) {
         o.password = value;
         // A password only has a use in the TLS key, so giving one switches TLS on without --tls.
         o.tls = true;
         return true;
       })},
      {"--psk-suffix", text(o.pskSuffix)},
      {"--client-type", integer(id.clientType, INT32_MIN, INT32_MAX)},
      {"--os-type", integer(id.osType, INT32_MIN, INT32_MAX)},
      {"--encoding", text(encoding)},
      {"--quality", integer(id.compressionQuality, 0, 100)},
      {"--subsampling", integer(id.subsamplingLegacy, 0, UINT32_MAX)},
      {"--fps-code", integer(id.framesPerSecondCode, INT16_MIN, INT16_MAX)},
      {"--feature-flags", integer(id.featureFlags, 0, UINT16_MAX)},
      {"--version", Handler([&id](const std::string& value) {
         const std::vector<std::string> parts = Split(value, '.');
         int64_t major, minor;
         if (parts.size() != 2 || !Number(parts[0], major) || !Number(parts[1], minor)) return false;
         id.versionMajor = static_cast<uint32_t>(major);
         id.versionMinor = static_cast<uint32_t>(minor);
         return true;
       })},
      {"--resolution", Handler([&id](const std::string& value) {
         std::pair<uint32_t, uint32_t> resolution;
         // The identification has room for a fixed number of modes, so one more than that is
         // reported as a bad value instead of being dropped silently.
         if (!Resolution(value, resolution) || id.resolutions.size() >= IDENTIFICATION_COUNT_RESOLUTIONS_MAX)
           return false;
         id.resolutions.push_back(resolution);
         return true;
       })},
      {"--device-id", Handler([&id](const std::string& value) {
         id.deviceIdentification = Utf16(value);
         return !value.empty();
       })},
      {"--device-name", Handler([&id](const std::string& value) {
         id.deviceName = Utf16(value);
         return true;
       })},
      {"--frames", integer(o.frames, 0, INT64_MAX)},
      {"--duration", integer(o.durationMs, 0, INT64_MAX)},
      {"--timeout", integer(o.timeoutMs, 1, INT32_MAX)},
      {"--ack-stop-after", integer(o.ackStopAfter, 0, INT64_MAX)},
      {"--ack-resume-after", integer(o.ackResumeAfterMs, 0, INT64_MAX)},
      {"--ping-interval", integer(o.pingIntervalMs, 0, INT32_MAX)},
      {"--input-after-frames", integer(o.inputAfterFrames, 0, INT64_MAX)},
      {"--mouse", message(MouseBuild)},
      {"--key", message(KeyBuild)},
      {"--touch", message(TouchBuild)},
      {"--pen", message(PenBuild)},
      {"--rotation", message([](const std::string& value, SmplHeader& header) {
         return WordMessageBuild(PROTOCOL_TESSAVIEW_ROTATION, SMPL_OFFSET_ROTATION, value, header);
       })},
      {"--stream-state", message([](const std::string& value, SmplHeader& header) {
         return WordMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_DISPLAY_SETTINGS, SMPL_OFFSET_STREAM_STATE, value,
                                 header);
       })},
      {"--png", text(o.png)},
      {"--png-each", text(o.pngEach)},
  };
  // Options that take no value; each sets its flag to true and cannot clear it. --legacy goes to a
  // local because it only influences the identification fields computed at the end.
  const std::map<std::string, bool*> switches = {{"--discover", &o.discover},
                                                 {"--discover-only", &o.discoverOnly},
                                                 {"--tls", &o.tls},
                                                 {"--legacy", &legacy},
                                                 {"--help", &o.help}};
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // Switches are looked up first and never consume the next argument. --help does not end the
    // walk either, so a bad option after it still makes parsing fail.
    if (const auto s = switches.find(name); s != switches.end()) {
      *s->second = true;
      continue;
    }
    const auto v = valued.find(name);
    if (v == valued.end()) {
      error = "unknown option " + name;
      return false;
    }
    // A missing value and a refused one give the same message. The bounds test must come first, as
    // the handler reads argv[i + 1].
    if (i + 1 >= argc || !v->second(argv[i + 1])) {
      error = "bad value for " + name;
      return false;
    }
    // Skips the value just used. It is not inspected for a leading "--", so "--png --tls" saves to
    // a file named "--tls" and leaves TLS off.
    ++i;
  }
  if (o.discoverOnly) o.discover = true;
  // Done after the walk so that a --host given later than --discover still decides where the
  // request goes.
  if (o.discoverAddress.empty()) o.discoverAddress = o.host;
  if (id.resolutions.empty()) id.resolutions.push_back({1280, 720});
  // New-style viewers name the compression directly (2 or 3 JPEG, 4 H.264,
  // 0 raw rows); older ones only know JPEG (3) and raw (0).
  const std::map<std::string, int16_t> codes = {{"jpeg", 3}, {"h264", 4}, {"raw", 0}};
  const auto code = codes.find(encoding);
  // The encoding is checked here because --legacy may follow --encoding. An older viewer has no
  // code for H.264, so that pair is refused.
  if (code == codes.end() || (legacy && code->second == 4)) {
    error = "bad value for --encoding";
    return false;
  }
  id.compressionType = code->second;
  // The legacy field carries the code only for an older viewer: --legacy --encoding jpeg sets 3 in
  // both fields, while a new-style viewer sends 3 and 0 and sets the new-style flag.
  id.compressionTypeLegacy = legacy ? static_cast<uint32_t>(code->second) : 0;
  id.clientFlags = legacy ? 0 : IDENTIFICATION_CLIENT_FLAG_NEW_STYLE;
  return true;
}

// The tunes through the real ALSA path: the default device pointed at ALSA's
// file plugin in a temporary HOME, the player on the system clock, and the
// captured samples measured.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "services/tunes/tune_player.h"
#include "tests/support/temp_dir.h"

namespace vaq {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Sample rate used for every conversion here between captured samples and time, with the capture
// taken as one 16-bit sample after another.
constexpr double kRate = 44100.0;

// Sends fd 2 to a file while it lives, so a test sees what would have
// reached the screen.
class StderrCapture {
 public:
  // Keeps a duplicate of the real fd 2 in saved_ and points fd 2 itself at the file, so text
  // written directly to the descriptor by a library is caught as well as text sent through stdio.
  explicit StderrCapture(const fs::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() { Restore(); }
  // Ends the capture before reading, so everything is flushed into the file and later failure
  // messages reach the real stderr again.
  std::string Text() {
    Restore();
    std::ifstream in(file_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  void Restore() {
    // A negative saved_ means fd 2 is already back, which lets the destructor run harmlessly after
    // Text().
    if (saved_ < 0) return;
    // Flushed while fd 2 still refers to the file; later, pending text would go to the real
    // stderr.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

class TunesAlsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/share/alsa/alsa.conf")) GTEST_SKIP() << "no ALSA configuration here";
    setenv("HOME", home_.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "xdg").c_str(), 1);
    // Settings inherited from the caller's environment could choose another configuration or turn
    // the sound off.
    unsetenv("ALSA_CONFIG_PATH");
    unsetenv("VAQ_SOUND");
    snd_config_update_free_global();  // read the new HOME's configuration
  }

  void WriteAsoundrc(const std::string& text) { testing::WriteFile(home_ / ".asoundrc", text); }
  // The file plugin copies what is played into raw_ and passes it on to the null device, so no
  // sound hardware is needed. This must run before the sink is opened.
  void PointDefaultAtFile() {
    WriteAsoundrc("pcm.!default { type file slave.pcm \"null\" file \"" + raw_.string() +
                  "\" format \"raw\" }\n");
  }

  // Opens the system audio; skips when it is not the ALSA file device.
  std::unique_ptr<AudioSink> OpenFileDevice() {
    auto sink = OpenSystemAudio();
    // A SilentSink is what opening falls back to without a usable device. Null tells the calling
    // test to skip, since a skip made in here would only leave this helper.
    if (dynamic_cast<SilentSink*>(sink.get()) != nullptr) return nullptr;
    return sink;
  }

  std::vector<std::int16_t> Captured() const {
    const std::string bytes = testing::ReadFile(raw_);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      auto lo = static_cast<unsigned char>(bytes[2 * i]);
      auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
      // The low byte comes first: bytes 0x00 0xF0 make 0xF000, which the cast turns into -4096. An
      // odd byte at the end of the file is ignored by the division above.
      samples[i] = static_cast<std::int16_t>(lo | (hi << 8));
    }
    return samples;
  }

  testing::TempDir home_{"vaq-tunes"};  // the HOME of the test
  // Built from home_, so it must stay declared after it.
  const fs::path raw_ = home_ / "out.raw";
};

// A stretch of sound or of silence in the captured samples.
struct Part {
  bool sounding = false;
  long samples = 0;
  // Stays 0 for silence and for sounds with fewer than two crossings.
  double frequency = 0;  // from the zero crossings
};

// Cuts the samples wherever they change between zero and nonzero, so sounding and silent parts
// strictly alternate. A single zero sample inside a note would split it, and two notes with no
// zero between them count as one part.
std::vector<Part> Measure(const std::vector<std::int16_t>& s) {
  std::vector<Part> parts;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    bool sounding = s[i] != 0;
    long crossings = 0;
    std::size_t first = 0, last = 0;
    while (j < s.size() && (s[j] != 0) == sounding) {
      // Within a sounding run no sample is zero, so a change in "above zero" is a true change of
      // sign. The test j > i keeps the comparison inside the run and off index -1.
      if (sounding && j > i && (s[j - 1] > 0) != (s[j] > 0)) {
        if (crossings == 0) first = j;
        last = j;
        ++crossings;
      }
      ++j;
    }
    Part p{sounding, static_cast<long>(j - i), 0};
    // Crossings lie half a period apart, so n of them span (n - 1) / 2 cycles. Five crossings with
    // 441 samples from first to last give 2 cycles in 0.01 s, or 200 Hz. With fewer than two there
    // is no span to divide by.
    if (crossings >= 2) {
      p.frequency =
          static_cast<double>(crossings - 1) / 2.0 / (static_cast<double>(last - first) / kRate);
    }
    parts.push_back(p);
    i = j;
  }
  return parts;
}

// What the tunes should give: each note's frequency and ticks, and the
// silent ticks after it up to the next note of the same tune.
struct Expected {
  int frequency;
  int ticks;
  int silent_after;
  bool last_of_tune;
};

std::vector<Expected> ExpectedParts(const std::vector<std::string>& tunes) {
  std::vector<Expected> parts;
  // One settings object serves all the tunes, parsed in the order they are played.
  TuneSettings settings;
  for (const auto& tune : tunes) {
    ParsedTune parsed = ParseTune(tune, settings);
    for (const auto& step : parsed.steps) {
      if (step.entry.frequency > 0) {
        parts.push_back({step.entry.frequency, step.entry.ticks, 0, false});
      } else if (!parts.empty()) {
        parts.back().silent_after += step.entry.ticks;
      }
    }
    // Needs at least one note by now, as back() on an empty vector is undefined.
    parts.back().last_of_tune = true;
  }
  return parts;
}

double Millis(long samples) { return static_cast<double>(samples) / kRate * 1000; }

// A tick lasts 2048 / 1193182 s, about 1.716 ms, so 145 ticks are about 10976 samples.
double TicksToSamples(int ticks) { return ticks * 2048.0 / 1193182.0 * kRate; }

// Every pitch within 1% of the table, every part within 5% of its ticks.
void ExpectHeard(const std::vector<Part>& measured, const std::vector<Expected>& expected,
                 bool report) {
  std::vector<Part> parts = measured;
  // The device's silence before the first note is no part of a tune.
  if (!parts.empty() && !parts.front().sounding) parts.erase(parts.begin());
  std::size_t notes = 0;
  for (const auto& p : parts) notes += p.sounding ? 1 : 0;
  // This must be fatal: with the leading silence gone, note n sits at index 2n and its silence at
  // 2n + 1, and the equal count keeps 2n in range below.
  ASSERT_EQ(notes, expected.size()) << "notes heard";
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const Part& sound = parts[2 * n];
    const Expected& e = expected[n];
    ASSERT_TRUE(sound.sounding);
    double want = TicksToSamples(e.ticks);
    EXPECT_NEAR(sound.frequency, e.frequency, e.frequency * 0.01) << "note " << n;
    EXPECT_NEAR(static_cast<double>(sound.samples), want, want * 0.05) << "note " << n;
    if (report) {
      std::cout << "note " << n << ": " << sound.frequency << " Hz (table " << e.frequency << "), "
                << Millis(sound.samples) << " ms (" << e.ticks << " ticks = " << want / kRate * 1000
                << " ms)";
    }
    // A capture that stops while the last note sounds has no part at this index.
    if (2 * n + 1 >= parts.size()) {
      ADD_FAILURE() << "no silence after the last note";
      break;
    }
    const Part& silence = parts[2 * n + 1];
    double want_silent = TicksToSamples(e.silent_after);
    if (e.last_of_tune) {
      // The tune's last silence runs on into whatever comes next.
      EXPECT_GE(static_cast<double>(silence.samples), want_silent * 0.95) << "after note " << n;
    } else {
      EXPECT_NEAR(static_cast<double>(silence.samples), want_silent, want_silent * 0.05)
          << "after note " << n;
    }
    if (report) {
      std::cout << ", then " << Millis(silence.samples) << " ms silent (" << e.silent_after
                << " ticks = " << want_silent / kRate * 1000 << " ms)\n";
    }
  }
}

TEST_F(TunesAlsaTest, SuccessAndFailureTunesSoundAtTheirPitchesAndLengths) {
  PointDefaultAtFile();
  // Capturing starts before the device is opened, so messages printed during opening count too.
  StderrCapture err(home_ / "stderr.txt");
  const std::vector<std::string> tunes = {"MBO3G16.G32G16O4C8", "MBO3G16O0G16O3G16O0G16"};
  {
    auto sink = OpenFileDevice();
    if (!sink) GTEST_SKIP() << "ALSA's file plugin is unavailable";
    SystemClock clock;
    // Declared after the sink it plays into, so it is destroyed first. Both are gone at the end of
    // the block, before the capture file is read.
    TunePlayer player(clock, *sink);
    player.PlayTune(tunes[0]);
    // The pause puts extra silence between the tunes, which is why the last silence of a tune is
    // checked only against a minimum.
    clock.SleepUntil(player.BusyUntil() + milliseconds(100));
    player.PlayTune(tunes[1]);
    clock.SleepUntil(player.BusyUntil() + milliseconds(200));
  }
  EXPECT_EQ(err.Text(), "");
  ExpectHeard(Measure(Captured()), ExpectedParts(tunes), true);
}

TEST_F(TunesAlsaTest, ForegroundFarewellJoinsItsNotesWithoutGaps) {
  PointDefaultAtFile();
  StderrCapture err(home_ / "stderr.txt");
  const std::string farewell = "T140 MS O3 G8 D16 D16 E8 D4 P16 F#8  G4";
  {
    auto sink = OpenFileDevice();
    if (!sink) GTEST_SKIP() << "ALSA's file plugin is unavailable";
    SystemClock clock;
    TunePlayer player(clock, *sink);
    player.PlayTune(farewell);  // the first tune: foreground
    clock.SleepUntil(player.BusyUntil() + milliseconds(200));
  }
  EXPECT_EQ(err.Text(), "");
  ExpectHeard(Measure(Captured()), ExpectedParts({farewell}), false);
}

// The length of a stretch between two moments, bracketed by when the calls
// around each moment began and ended.
struct Bracket {
  // The true start and end each lie somewhere between two clock readings. Starting at 0 to 5 ms
  // and ending at 305 to 310 ms allows 300 to 310 ms, or 13228 to 13673 samples with the two
  // samples of slack.
  MonoTime earliest_start, latest_start, earliest_end, latest_end;
  void Expect(const Part& p, const char* what) const {
    auto samples = [](Nanos d) { return std::chrono::duration<double>(d).count() * kRate; };
    EXPECT_TRUE(p.sounding) << what;
    EXPECT_GE(static_cast<double>(p.samples), samples(earliest_end - latest_start) - 2) << what;
    EXPECT_LE(static_cast<double>(p.samples), samples(latest_end - earliest_start) + 2) << what;
  }
};

TEST_F(TunesAlsaTest, StopAndCloseSilenceAtOnce) {
  PointDefaultAtFile();
  Bracket first{}, second{};
  {
    auto sink = OpenFileDevice();
    if (!sink) GTEST_SKIP() << "ALSA's file plugin is unavailable";
    SystemClock clock;
    TunePlayer player(clock, *sink);
    first.earliest_start = clock.Now();
    // Far longer than the 300 ms before the stop, so only Stop() can explain a short sound.
    player.PlayTune("MB ML O3 G1 G1 G1");  // 3 x 2 s
    first.latest_start = clock.Now();
    clock.SleepFor(milliseconds(300));
    first.earliest_end = clock.Now();
    player.Stop();
    first.latest_end = clock.Now();
    // Leaves a silent stretch, so that Measure keeps the two sounds apart.
    clock.SleepFor(milliseconds(300));
    second.earliest_start = clock.Now();
    player.PlayTune("MB ML O3 G1");
    second.latest_start = clock.Now();
    clock.SleepFor(milliseconds(200));
    second.earliest_end = clock.Now();
    sink.reset();  // the end of the program cuts the G off
    second.latest_end = clock.Now();
  }
  std::vector<Part> parts = Measure(Captured());
  std::vector<Part> sounding;
  for (const auto& p : parts) {
    if (p.sounding) sounding.push_back(p);
  }
  // Exactly two also shows that the joined G notes had no zero sample between them and that
  // nothing sounded again after the stop.
  ASSERT_EQ(sounding.size(), 2u);
  first.Expect(sounding[0], "until the stop");
  second.Expect(sounding[1], "until closing");
}

TEST_F(TunesAlsaTest, ClosingRightAfterATuneKeepsItsLastNoteWhole) {
  PointDefaultAtFile();
  {
    auto sink = OpenFileDevice();
    if (!sink) GTEST_SKIP() << "ALSA's file plugin is unavailable";
    SystemClock clock;
    TunePlayer player(clock, *sink);
    player.PlayTune("MB ML O3 G8");
    // No margin is added here, unlike in the tests above: the sink closes as the tune ends, so
    // samples lost in closing would shorten the note.
    clock.SleepUntil(player.BusyUntil());
  }
  std::vector<Part> parts = Measure(Captured());
  ASSERT_GE(parts.size(), 2u);
  // Index 1 relies on the capture opening with silence as part 0.
  const Part& note = parts[1];
  ASSERT_TRUE(note.sounding);
  // The 2% allowed is about 220 samples, or 5 ms.
  EXPECT_NEAR(static_cast<double>(note.samples), TicksToSamples(145), TicksToSamples(145) * 0.02);
}

TEST_F(TunesAlsaTest, DeviceFailingWhilePlayingEndsTheSoundNotTheProgram) {
  // The file plugin writes into a pipe whose reader quits after 2000 bytes.
  WriteAsoundrc(
      "pcm.!default { type file slave.pcm \"null\" file \"|head -c 2000 >/dev/null\" "
      "format \"raw\" }\n");
  StderrCapture err(home_ / "stderr.txt");
  {
    auto sink = OpenFileDevice();
    if (!sink) GTEST_SKIP() << "ALSA's file plugin cannot write to a pipe here";
    SystemClock clock;
    TunePlayer player(clock, *sink);
    // 2000 bytes are 1000 samples, about 23 ms, so the reader is gone long before the four notes
    // are over.
    player.PlayTune("MB O3 G8 G8 G8 G8");
    clock.SleepUntil(player.BusyUntil() + milliseconds(100));
    // A tune started after the device has failed must be harmless too.
    player.PlayTune("MB O3 G8");
    clock.SleepFor(milliseconds(50));
  }
  // Getting this far shows that writing to the broken pipe did not end the process; the check adds
  // that nothing was printed.
  EXPECT_EQ(err.Text(), "");
}

TEST_F(TunesAlsaTest, BrokenConfigurationGivesSilenceAndNoMessages) {
  WriteAsoundrc("pcm.!default { type nosuchplugin }\nthis is { not valid\n");
  StderrCapture err(home_ / "stderr.txt");
  auto sink = OpenSystemAudio();
  // An unusable configuration must still yield a sink, the silent one, rather than null or an
  // error.
  EXPECT_NE(dynamic_cast<SilentSink*>(sink.get()), nullptr);
  EXPECT_EQ(err.Text(), "");
}

TEST_F(TunesAlsaTest, SoundOffGivesSilence) {
  PointDefaultAtFile();
  setenv("VAQ_SOUND", "off", 1);
  auto sink = OpenSystemAudio();
  // Cleared straight after opening, so the setting does not outlive this test in the process.
  unsetenv("VAQ_SOUND");
  EXPECT_NE(dynamic_cast<SilentSink*>(sink.get()), nullptr);
  EXPECT_FALSE(fs::exists(raw_));  // the device was never opened
}

}  // namespace
}  // namespace vaq

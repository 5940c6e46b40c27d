#include "services/tunes/alsa_sink.h"

#include <alsa/asoundlib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <vector>

#include "services/tunes/square_renderer.h"

namespace vaq {
namespace {

constexpr int kRate = 44100;
constexpr std::int16_t kAmplitude = 8192;
// The device plays the timeline this much later than the clock, so it can be
// fed ahead...
constexpr Nanos kLatency = std::chrono::milliseconds(70);
// ...while the renderer stays this far behind the clock: an entry handed over
// a little late (the player's wake-up) still begins exactly on time.
constexpr Nanos kBehind = std::chrono::milliseconds(25);
// How often the render thread wakes to top the device up.
constexpr Nanos kPeriod = std::chrono::milliseconds(10);
constexpr unsigned kDeviceBufferMicros = 100000;
constexpr std::size_t kChunk = 1024;

void Quiet(const char*, int, const char*, int, const char*, ...) {}

// A write to a pipe that has closed (the file plugin can write to one) must
// fail with EPIPE, not kill the program with SIGPIPE.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      // Take the signal our own writes raised before unblocking it.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      timespec zero{};
      sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t old_{};
  bool was_pending_ = false;
};

class AlsaSink final : public AudioSink {
 public:
  explicit AlsaSink(snd_pcm_t* pcm)
      : pcm_(pcm),
        opened_(std::chrono::steady_clock::now()),
        renderer_(opened_ - kLatency, kRate, kAmplitude),
        lead_(static_cast<std::size_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(kLatency - kBehind).count() *
            kRate / 1000000)),
        thread_([this] { Run(); }) {}

  ~AlsaSink() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    SigpipeBlock block;
    FinishUpToNow();
    snd_pcm_drop(pcm_);  // nothing after the moment of closing is heard
    snd_pcm_close(pcm_);
  }

  void Play(const ToneEntry& entry, MonoTime start) override {
    std::lock_guard<std::mutex> lock(mu_);
    renderer_.Add(entry, start);
  }

  void StopAt(MonoTime at) override {
    std::lock_guard<std::mutex> lock(mu_);
    renderer_.StopAt(at);
  }

 private:
  void Run() {
    // This thread only writes to the device; a closed pipe must not kill us.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::vector<std::int16_t> buffer(kChunk);
    std::unique_lock<std::mutex> lock(mu_);
    while (!quit_) {
      MonoTime now = std::chrono::steady_clock::now();
      long target = renderer_.SampleAt(now - kBehind);
      while (!failed_ && !quit_ && renderer_.Rendered() < target) {
        auto n = static_cast<std::size_t>(
            std::min<long>(target - renderer_.Rendered(), static_cast<long>(kChunk)));
        renderer_.Render(buffer.data(), n);
        lock.unlock();
        Write(buffer.data(), n);
        lock.lock();
      }
      if (failed_) {
        // The device is gone: the sound has ended, the program goes on.
        wake_.wait(lock, [this] { return quit_; });
        break;
      }
      wake_.wait_until(lock, now + kPeriod, [this] { return quit_; });
    }
  }

  // The sound up to the moment of closing is heard in full: render the rest
  // of it and give the device the time to play it (at most the latency).
  void FinishUpToNow() {
    if (failed_) return;
    MonoTime now = std::chrono::steady_clock::now();
    std::vector<std::int16_t> buffer(kChunk);
    long target = renderer_.SampleAt(now);
    while (!failed_ && renderer_.Rendered() < target) {
      auto n = static_cast<std::size_t>(
          std::min<long>(target - renderer_.Rendered(), static_cast<long>(kChunk)));
      renderer_.Render(buffer.data(), n);
      Write(buffer.data(), n);
    }
    if (failed_ || renderer_.SoundedUntil() == 0) return;
    // Sample i is heard at opened_ + i / kRate.
    MonoTime heard = opened_ + std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(
                                   static_cast<double>(renderer_.SoundedUntil()) / kRate));
    std::this_thread::sleep_until(std::min(heard, now + kLatency));
  }

  // Hands samples to the device without waiting for it. Samples it has no
  // room for are dropped: the clock, not the device, keeps the time.
  void Write(const std::int16_t* samples, std::size_t n) {
    std::size_t done = 0;
    for (int attempts = 0; done < n && attempts < 4; ++attempts) {
      snd_pcm_sframes_t r = snd_pcm_writei(pcm_, samples + done, n - done);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        attempts = 0;
        continue;
      }
      if (r == 0 || r == -EAGAIN) return;
      if ((r == -EPIPE || r == -ESTRPIPE || r == -EINTR) &&
          snd_pcm_recover(pcm_, static_cast<int>(r), 1) == 0) {
        // The device ran dry: give it its lead again.
        std::vector<std::int16_t> silence(lead_, 0);
        snd_pcm_writei(pcm_, silence.data(), silence.size());
        continue;
      }
      failed_ = true;
      return;
    }
  }

  snd_pcm_t* pcm_;
  MonoTime opened_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::atomic<bool> failed_{false};
  SquareRenderer renderer_;
  std::size_t lead_;
  std::thread thread_;
};

std::string Reason(const char* step, int err) {
  return std::string(step) + ": " + snd_strerror(err);
}

}  // namespace

void QuietAlsaMessages() { snd_lib_error_set_handler(&Quiet); }

std::unique_ptr<AudioSink> OpenAlsaAudio(const std::string& device, std::string* why) {
  QuietAlsaMessages();
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) {
    if (why) *why = Reason("open", err);
    return nullptr;
  }
  err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           kDeviceBufferMicros);
  if (err < 0) {
    if (why) *why = Reason("set params", err);
    snd_pcm_close(pcm);
    return nullptr;
  }
  // Start playing with the first samples: the buffer is never kept full.
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) == 0) {
    snd_pcm_sw_params_set_start_threshold(pcm, sw, 1);
    snd_pcm_sw_params(pcm, sw);
  }
  return std::make_unique<AlsaSink>(pcm);
}

}  // namespace vaq

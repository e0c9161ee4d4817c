// The RTSP client against devsim's streams on loopback.
#include <gtest/gtest.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "access_units.h"
#include "devsim_process.h"
#include "picture_budget.h"
#include "rivelin.h"
#include "rogue_rtsp_server.h"
#include "rtsp_play.h"
#include "rtsp_url.h"
#include "zq_rtsp_client.h"

namespace {

int TimeScale() {
  const char* v = std::getenv("KELVARA_TEST_TIME_SCALE");
  const int n = v != nullptr ? std::atoi(v) : 1;
  return n > 0 ? n : 1;
}


using namespace std::chrono_literals;

TEST(RtspUrl, CredentialsArePercentEncodedAndNeverLogged) {
  struct Case {
    const char* url;
    const char* user;
    const char* password;
    const char* with;
    const char* redacted;
  } cases[] = {
      {"rtsp://10.0.0.1:554/stream0", "admin", "admin123", "rtsp://admin:admin123@10.0.0.1:554/stream0",
       "rtsp://10.0.0.1:554/stream0"},
      {"rtsp://10.0.0.1:554/stream0", "ad min", "p@ss:w/rd%", "rtsp://ad%20min:p%40ss%3Aw%2Frd%25@10.0.0.1:554/stream0",
       "rtsp://10.0.0.1:554/stream0"},
      {"rtsp://old:pw@h:1/ch02/stream1", "u", "", "rtsp://u:@h:1/ch02/stream1", "rtsp://h:1/ch02/stream1"},
      {"rtsp://h:1/a@b", "", "x", "rtsp://h:1/a@b", "rtsp://h:1/a@b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zq_rtsp::WithCredentials(c.url, c.user, c.password), c.with) << c.url;
    EXPECT_EQ(zq_rtsp::Redacted(zq_rtsp::WithCredentials(c.url, c.user, c.password)), c.redacted) << c.url;
  }
  EXPECT_EQ(zq_rtsp::SimpleUrl("10.0.0.9", 554, 1), "rtsp://10.0.0.9:554/stream1");
  EXPECT_EQ(zq_rtsp::SimpleUrl("10.0.0.9", 554, 2), "rtsp://10.0.0.9:554/stream0");
}

// Packets of one timestamp form a picture; the next timestamp completes it,
// and a picture is refused once it would pass the bound.
TEST(AccessUnits, ATimestampChangeCompletesAPictureAndThePictureIsBounded) {
  using R = zq_rtsp::AccessUnitAssembler::Result;
  zq_rtsp::AccessUnitAssembler units(10);
  const std::uint8_t a[] = {1, 2, 3}, b[] = {4, 5}, c[] = {6, 7, 8, 9, 10, 11};
  EXPECT_EQ(units.Add(100, a, sizeof a), R::kAppended);
  EXPECT_EQ(units.Add(100, b, sizeof b), R::kAppended);
  EXPECT_EQ(units.Add(200, c, sizeof c), R::kCompleted);
  auto completed = [&] { return std::vector<std::uint8_t>(units.completed().data(), units.completed().data() + units.completed().size()); };
  EXPECT_EQ(completed(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(units.completed_pts(), 100);
  EXPECT_EQ(units.pending_bytes(), sizeof c);
  EXPECT_EQ(units.Add(200, c, sizeof c), R::kTooLarge);  // 12 bytes would pass 10
  EXPECT_EQ(units.pending_bytes(), sizeof c);
  EXPECT_EQ(units.Add(100, a, sizeof a), R::kCompleted);  // a timestamp going back is a new picture too
  EXPECT_EQ(completed(), (std::vector<std::uint8_t>{6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(units.completed_pts(), 200);
}

// A picture's storage never passes the bound (doubling alone would take a
// picture just past 8 MiB to 16.5 MB of storage), and a large completed
// picture's storage is given back once it is used, a small one kept.
TEST(AccessUnits, StorageStaysWithinTheBound) {
  using R = zq_rtsp::AccessUnitAssembler::Result;
  constexpr std::size_t kStep = std::size_t{1} << 20;
  zq_rtsp::AccessUnitAssembler units(zq_rtsp::kMaxFrameBytes);
  const std::vector<std::uint8_t> packet(60000, 7);
  while (units.Add(1, packet.data(), packet.size()) == R::kAppended)
    ASSERT_LE(units.storage_bytes(), zq_rtsp::kMaxFrameBytes);
  EXPECT_GT(units.pending_bytes(), zq_rtsp::kMaxFrameBytes - packet.size());
  ASSERT_EQ(units.Add(2, packet.data(), packet.size()), R::kCompleted);
  EXPECT_EQ(units.completed().size() / packet.size(), zq_rtsp::kMaxFrameBytes / packet.size());
  units.ReleaseCompleted();
  EXPECT_LE(units.storage_bytes(), kStep);
  // An ordinary picture's storage is kept for the next one.
  ASSERT_EQ(units.Add(3, packet.data(), packet.size()), R::kCompleted);
  units.ReleaseCompleted();
  EXPECT_EQ(units.completed().size(), packet.size());
  EXPECT_GE(units.completed().capacity(), packet.size());
}

// Past the budget the largest holder is asked to end, whichever play's bytes
// passed it. Until it lets go every further call past the budget asks the
// next largest, but never a play within its even part of the budget (here a
// third, then a quarter); a new connection starts clean.
TEST(PictureBudget, TheLargestHolderEndsNotTheOneWhoseBytesCameLast) {
  zq_rtsp::PictureBudget budget(100);
  zq_rtsp::PictureBudget::Share honest(budget), hostile(budget), other(budget);
  hostile.Set(70);
  other.Set(20);
  honest.Set(15);  // 105: past the budget with the honest play's bytes
  EXPECT_TRUE(hostile.asked_to_end());
  EXPECT_FALSE(honest.asked_to_end());
  EXPECT_FALSE(other.asked_to_end());
  hostile.Set(90);  // its thread has not seen the request yet
  honest.Set(30);
  EXPECT_EQ(budget.total(), 140u);
  EXPECT_FALSE(honest.asked_to_end());
  EXPECT_FALSE(other.asked_to_end());
  EXPECT_EQ(budget.peak(), 140u);
  hostile.Restart();  // the next connection
  EXPECT_FALSE(hostile.asked_to_end());
  EXPECT_EQ(budget.total(), 50u);

  hostile.Set(40);
  other.Set(35);  // 105: both above a third; the larger is asked
  EXPECT_TRUE(hostile.asked_to_end());
  EXPECT_FALSE(other.asked_to_end());
  honest.Set(31);  // still past: the next largest
  EXPECT_TRUE(other.asked_to_end());
  EXPECT_FALSE(honest.asked_to_end());
  {
    zq_rtsp::PictureBudget::Share late(budget);
    late.Set(80);
    EXPECT_TRUE(late.asked_to_end());
    EXPECT_FALSE(honest.asked_to_end());
  }
  EXPECT_EQ(budget.total(), 106u);  // a play that ends gives its bytes back
  budget.ResetPeak();
  EXPECT_EQ(budget.peak(), 106u);
}

// Plays on their own threads: those within their even part of the budget
// are never asked to end while large ones pass it again and again, and every
// byte set is given back.
TEST(PictureBudget, PlaysOnTheirOwnThreads) {
  constexpr int kThreads = 8;
  zq_rtsp::PictureBudget budget(kThreads * 100);
  std::atomic<int> small_asked{0}, large_asked{0}, large_running{kThreads / 2};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const bool small = t % 2 == 0;
      zq_rtsp::PictureBudget::Share share(budget);
      unsigned seed = static_cast<unsigned>(t) * 7919u + 1u;
      // The large plays until each was asked 50 times; the small ones as
      // long as any large one runs.
      int asked = 0;
      for (int i = 0; small ? large_running.load() > 0 : asked < 50 && i < 1000000; ++i) {
        seed = seed * 1103515245u + 12345u;
        share.Set(small ? (seed >> 16) % 101 : 200 + (seed >> 16) % 401);
        if (share.asked_to_end()) {
          ++asked;
          (small ? small_asked : large_asked).fetch_add(1);
          share.Restart();
        }
      }
      share.Set(0);
      if (!small) large_running.fetch_sub(1);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(small_asked.load(), 0);
  EXPECT_EQ(large_asked.load(), 50 * kThreads / 2);
  EXPECT_EQ(budget.total(), 0u);
}

// What one play received, filled on the library's thread.
struct Received {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> types;  // in arrival order
  std::vector<MEDIA_STREAM_INFO> descriptions;
  int video = 0, audio = 0, keys = 0;
  bool first_video_key = false, annex_b = true, timestamps_ok = true;
  long long last_video_ts = 0;
  long long largest_video_step = 0;  // between consecutive video timestamps
  ZQ_RTSP_PLAY_HANDLE handle_seen = 0;

  template <class Pred>
  // Waits scale with KELVARA_TEST_TIME_SCALE: a sanitizer build on a busy
  // machine takes many times longer to get a stream going.
  bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, timeout * TimeScale(), [&] { return pred(*this); });
  }
};

int OnData(ZQ_RTSP_PLAY_HANDLE handle, int type, const unsigned char* data, int length,
           const ZQ_RTSP_FRAME_INFO* info) {
  auto* r = static_cast<Received*>(info->user);
  std::lock_guard lock(r->m);
  r->handle_seen = handle;
  r->types.push_back(type);
  if (type == ZQ_RTSP_FRAME_MEDIA_INFO && length == static_cast<int>(sizeof(MEDIA_STREAM_INFO))) {
    MEDIA_STREAM_INFO mi;
    std::memcpy(&mi, data, sizeof mi);
    r->descriptions.push_back(mi);
  } else if (type == ZQ_RTSP_FRAME_VIDEO) {
    if (r->video == 0) r->first_video_key = info->key_frame != 0;
    ++r->video;
    r->keys += info->key_frame != 0;
    const bool start_code = length > 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || (data[2] == 0 && data[3] == 1));
    r->annex_b = r->annex_b && start_code;
    if (info->timestamp <= 0 || info->timestamp < r->last_video_ts) r->timestamps_ok = false;
    if (r->last_video_ts > 0) r->largest_video_step = std::max(r->largest_video_step, info->timestamp - r->last_video_ts);
    r->last_video_ts = info->timestamp;
  } else if (type == ZQ_RTSP_FRAME_AUDIO) {
    ++r->audio;
  }
  r->cv.notify_all();
  return 0;
}

class RtspClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ZQ_RTSP_CLINET_LIB_InitLib();
    devsim_ = new kelvara::test::DevsimProcess();
    std::string why;
    const char* config =
        "discovery_port = 0\nmax_seconds = 300\ncommand_port = 0\nlog_port = 0\nvideo_port = 0\n"
        "fps = 25\n"
        "[device]\nip = 127.0.0.1\npassword = p@ss:w/rd%\n"
        "[device]\nip = 127.0.0.1\nvideo_codec = h265\nsub_width = 320\nsub_height = 240\n";
    if (!devsim_->Start(config, &why)) {
      start_error_ = why;
      delete devsim_;
      devsim_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete devsim_;
    devsim_ = nullptr;
    ZQ_RTSP_CLINET_LIB_ReleaseLib();
  }
  void SetUp() override {
    if (devsim_ == nullptr) GTEST_FAIL() << "devsim: " << start_error_;
  }
  static std::string Url(int device, const char* path) {
    return "rtsp://127.0.0.1:" + std::to_string(devsim_->RtspPort(device)) + path;
  }

  static kelvara::test::DevsimProcess* devsim_;
  static std::string start_error_;
};
kelvara::test::DevsimProcess* RtspClientTest::devsim_ = nullptr;
std::string RtspClientTest::start_error_;

TEST_F(RtspClientTest, DescriptionComesFirstThenKeyFrameAccessUnitsAndAudioOverTcpAndUdp) {
  for (int transport : {1, 0}) {
    SCOPED_TRACE(transport ? "tcp" : "udp");
    Received r;
    const ZQ_RTSP_PLAY_HANDLE h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url(0, "/stream1").c_str(), "admin",
                                                                   "p@ss:w/rd%", transport, OnData, &r);
    ASSERT_NE(h, 0);
    EXPECT_TRUE(r.WaitFor([](Received& x) { return x.video >= 30 && x.audio >= 5; }));
    ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
    std::lock_guard lock(r.m);
    ASSERT_FALSE(r.types.empty());
    EXPECT_EQ(r.types.front(), ZQ_RTSP_FRAME_MEDIA_INFO);
    EXPECT_EQ(r.handle_seen, h);
    ASSERT_EQ(r.descriptions.size(), 1u);
    const MEDIA_STREAM_INFO& mi = r.descriptions[0];
    EXPECT_EQ(mi.hasVideo, 1);
    EXPECT_STREQ(mi.video.codec, "H264");
    EXPECT_EQ(mi.video.width, 640u);
    EXPECT_EQ(mi.video.height, 360u);
    EXPECT_EQ(mi.video.framerate, 25u);
    EXPECT_GT(mi.video.extraLength, 8u);  // SPS and PPS
    EXPECT_EQ(mi.hasAudio, 1);
    EXPECT_STREQ(mi.audio.codec, "PCMU");
    EXPECT_EQ(mi.audio.sampleRate, 8000u);
    EXPECT_EQ(mi.audio.channels, 1u);
    EXPECT_EQ(mi.audio.samplesPerPacket, 320u);
    EXPECT_TRUE(r.first_video_key);
    EXPECT_TRUE(r.annex_b);
    EXPECT_TRUE(r.timestamps_ok);
    EXPECT_GE(r.keys, 1);
  }
}

TEST_F(RtspClientTest, H265StreamAtTheDeviceSize) {
  Received r;
  const ZQ_RTSP_PLAY_HANDLE h =
      ZQ_RTSP_CLINET_LIB_RealPlayBySimple("127.0.0.1", "admin", "admin123", OnData, 1, devsim_->RtspPort(1), 1, &r, 0);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(r.WaitFor([](Received& x) { return x.video >= 10; }));
  ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
  std::lock_guard lock(r.m);
  ASSERT_FALSE(r.descriptions.empty());
  EXPECT_STREQ(r.descriptions[0].video.codec, "H265");
  EXPECT_EQ(r.descriptions[0].video.width, 320u);
  EXPECT_EQ(r.descriptions[0].video.height, 240u);
  EXPECT_TRUE(r.first_video_key);
}

TEST_F(RtspClientTest, WrongPasswordGetsNothing) {
  Received r;
  const ZQ_RTSP_PLAY_HANDLE h =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url(0, "/stream1").c_str(), "admin", "admin123", 1, OnData, &r);
  ASSERT_NE(h, 0);
  EXPECT_FALSE(r.WaitFor([](Received& x) { return !x.types.empty(); }, 1500ms));
  ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
}

TEST_F(RtspClientTest, AudioOnlyPlayHasNoVideo) {
  Received r;
  const ZQ_RTSP_PLAY_HANDLE h =
      ZQ_RTSP_CLINET_LIB_RealPlayBySimple("127.0.0.1", "admin", "admin123", OnData, 2, devsim_->RtspPort(1), 1, &r, 0);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(r.WaitFor([](Received& x) { return x.audio >= 5; }));
  ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
  std::lock_guard lock(r.m);
  EXPECT_EQ(r.video, 0);
  ASSERT_FALSE(r.descriptions.empty());
  EXPECT_EQ(r.descriptions[0].hasVideo, 0);
  EXPECT_EQ(r.descriptions[0].hasAudio, 1);
}

// Timestamps go on rising across the reconnection, by at least the pause
// before it, so a recording of the play keeps its real length.
TEST_F(RtspClientTest, DroppedStreamReconnectsAndDescribesAgain) {
  Received r;
  const ZQ_RTSP_PLAY_HANDLE h =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url(1, "/ch01/stream1").c_str(), "admin", "admin123", 1, OnData, &r);
  ASSERT_NE(h, 0);
  ASSERT_TRUE(r.WaitFor([](Received& x) { return x.video >= 10; }));
  EXPECT_EQ(devsim_->Command("rtsp drop 1"), "ok");
  EXPECT_TRUE(r.WaitFor([](Received& x) { return x.descriptions.size() >= 2; }));
  const int before = [&] { std::lock_guard lock(r.m); return r.video; }();
  EXPECT_TRUE(r.WaitFor([before](Received& x) { return x.video >= before + 10; }));
  EXPECT_GE(ZQ_RTSP_CLINET_LIB_GetConnectionCount(h), 2);
  ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_GetConnectionCount(h), -1);
  std::lock_guard lock(r.m);
  EXPECT_TRUE(r.timestamps_ok);
  EXPECT_GE(r.largest_video_step, 900);  // the second's pause before reconnecting, less sound-video skew
}

// The receiver of each play is freed right after its stop returns: a callback
// running after that would touch freed memory (caught by the sanitizers).
TEST_F(RtspClientTest, StopWhileFramesArriveLeavesNoCallbackRunning) {
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<Received>> receivers;
    std::vector<ZQ_RTSP_PLAY_HANDLE> handles;
    for (int i = 0; i < 6; ++i) {
      receivers.push_back(std::make_unique<Received>());
      handles.push_back(ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url(i % 2, i % 2 ? "/stream1" : "/stream0").c_str(), "admin",
                                                         i % 2 ? "admin123" : "p@ss:w/rd%", 1, OnData,
                                                         receivers.back().get()));
    }
    for (auto& r : receivers) ASSERT_TRUE(r->WaitFor([](Received& x) { return x.video >= 2; }));
    for (size_t i = 0; i < handles.size(); ++i) {
      EXPECT_EQ(ZQ_RTSP_CLINET_LIB_StopRealPlay(handles[i]), 0);
      receivers[i].reset();
    }
  }
}

int StopFromInside(ZQ_RTSP_PLAY_HANDLE handle, int type, const unsigned char*, int, const ZQ_RTSP_FRAME_INFO* info) {
  auto* count = static_cast<std::atomic<int>*>(info->user);
  if (type == ZQ_RTSP_FRAME_VIDEO && count->fetch_add(1) == 0) ZQ_RTSP_CLINET_LIB_StopRealPlay(handle);
  return 0;
}

TEST_F(RtspClientTest, StopFromInsideTheCallbackEndsThePlay) {
  static std::atomic<int> count{0};
  const ZQ_RTSP_PLAY_HANDLE h =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url(1, "/stream1").c_str(), "admin", "admin123", 1, StopFromInside, &count);
  ASSERT_NE(h, 0);
  for (int i = 0; i < 200 && count.load() == 0; ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count.load(), 1);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_StopRealPlay(h), -1);  // already gone
}

int ThrowOnFirstVideo(ZQ_RTSP_PLAY_HANDLE, int type, const unsigned char*, int, const ZQ_RTSP_FRAME_INFO* info) {
  auto* count = static_cast<std::atomic<int>*>(info->user);
  if (type == ZQ_RTSP_FRAME_VIDEO && count->fetch_add(1) == 0) throw std::runtime_error("the program's callback failed");
  return 0;
}

// A callback that throws ends its connection, not the process: the play
// connects again and delivers on.
TEST_F(RtspClientTest, ACallbackThatThrowsEndsOnlyItsConnection) {
  static std::atomic<int> count{0};
  const ZQ_RTSP_PLAY_HANDLE h =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url(1, "/stream1").c_str(), "admin", "admin123", 1, ThrowOnFirstVideo, &count);
  ASSERT_NE(h, 0);
  for (int i = 0; i < 400 && count.load() < 5; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_GE(count.load(), 5);
  EXPECT_GE(ZQ_RTSP_CLINET_LIB_GetConnectionCount(h), 2);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_StopRealPlay(h), 0);
}

// Hostile servers on loopback. Each waits for a few connections of the play.
bool WaitForConnections(ZQ_RTSP_PLAY_HANDLE h, int count) {
  for (int i = 0; i < 1200 && ZQ_RTSP_CLINET_LIB_GetConnectionCount(h) < count; ++i) std::this_thread::sleep_for(50ms);
  return ZQ_RTSP_CLINET_LIB_GetConnectionCount(h) >= count;
}

// A server that asks for Basic authentication gets the row's credentials on
// the row's URL (the accepted risk); its redirect, to another host or back
// to itself, is never followed: no connection to the other host, no request
// for the redirect's path, one connection per attempt of the play.
TEST(RtspHostileServer, RedirectsAreNotFollowedAndCredentialsGoOnlyToTheRowsUrl) {
  ZQ_RTSP_CLINET_LIB_InitLib();
  for (bool other_host : {true, false}) {
    SCOPED_TRACE(other_host ? "to another host" : "back to itself");
    kelvara::test::RogueRtspServer elsewhere, rogue;
    ASSERT_TRUE(elsewhere.Start("127.0.0.2", kelvara::test::RogueRtspServer::Mode::kRedirect));
    ASSERT_TRUE(rogue.Start("127.0.0.1", kelvara::test::RogueRtspServer::Mode::kRedirect));
    elsewhere.SetLocation("rtsp://127.0.0.2:" + std::to_string(elsewhere.port()) + "/further");
    rogue.SetLocation(other_host ? "rtsp://127.0.0.2:" + std::to_string(elsewhere.port()) + "/elsewhere"
                                 : "rtsp://127.0.0.1:" + std::to_string(rogue.port()) + "/elsewhere");
    Received r;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(rogue.port()) + "/stream0";
    const ZQ_RTSP_PLAY_HANDLE h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "admin", "s3cret", 1, OnData, &r);
    ASSERT_NE(h, 0);
    EXPECT_TRUE(WaitForConnections(h, 3));
    const int served = rogue.connections();
    const int made = ZQ_RTSP_CLINET_LIB_GetConnectionCount(h);
    ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
    EXPECT_GE(served, 2);
    EXPECT_LE(served, made);  // no redirect became a further connection
    EXPECT_EQ(elsewhere.connections(), 0);
    bool saw_credentials = false;
    std::vector<std::string> elsewhere_requests;
    for (const std::string& request : rogue.Requests()) {
      if (request.find(" " + url + " ") == std::string::npos) elsewhere_requests.push_back(request);
      saw_credentials = saw_credentials || request.find("Authorization: Basic YWRtaW46czNjcmV0") != std::string::npos;
    }
    EXPECT_TRUE(saw_credentials);
    EXPECT_EQ(elsewhere_requests.size(), 0u) << elsewhere_requests.front();
    std::lock_guard lock(r.m);
    EXPECT_TRUE(r.types.empty());
  }
}

// The process's peak resident memory, in bytes.
long long PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  return -1;
}

// A full grid: 63 panes on servers whose one picture never ends, and one on
// an honest camera. On the bound of each play alone they would hold 1 GiB;
// the budget they share ends the connections holding the largest pictures,
// so together they hold little more than the budget, and the honest pane
// keeps its connection and its key frames.
TEST_F(RtspClientTest, HostileGridStaysWithinTheSharedBudgetAndTheHonestPaneKeepsItsPictures) {
  // A quarter GiB through 64 streams takes minutes under a sanitizer; the
  // budget's threads are checked there by PictureBudget.PlaysOnTheirOwnThreads.
  if (TimeScale() > 1) GTEST_SKIP() << "release builds only";
  constexpr int kHostile = 63;
  Received honest;
  const ZQ_RTSP_PLAY_HANDLE h =
      ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url(0, "/stream0").c_str(), "admin", "p@ss:w/rd%", 1, OnData, &honest);
  ASSERT_NE(h, 0);
  ASSERT_TRUE(honest.WaitFor([](Received& x) { return x.keys >= 1; }));
  Received hostile;  // nothing may arrive: no picture of theirs ever ends
  std::vector<std::unique_ptr<kelvara::test::RogueRtspServer>> rogues;
  std::vector<ZQ_RTSP_PLAY_HANDLE> plays;
  for (int i = 0; i < kHostile; ++i) {
    rogues.push_back(std::make_unique<kelvara::test::RogueRtspServer>());
    ASSERT_TRUE(rogues.back()->Start("127.0.0.1", kelvara::test::RogueRtspServer::Mode::kEndlessFrame));
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(rogues.back()->port()) + "/stream0";
    plays.push_back(ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "admin", "s3cret", 1, OnData, &hostile));
  }
  const int keys_before = [&] { std::lock_guard lock(honest.m); return honest.keys; }();
  // Until the hostile connections were ended 16 times and together reached
  // the shared budget, and the honest pane had two more key frames meanwhile.
  // On a loaded machine the servers fill slowly: a play can reach its own
  // bound (and be ended by it) long before the plays together reach the
  // budget, so the wait is for both.
  auto ended = [&] {
    int n = 0;
    for (ZQ_RTSP_PLAY_HANDLE p : plays) n += ZQ_RTSP_CLINET_LIB_GetConnectionCount(p) - 1;
    return n;
  };
  const long long budget_reached = static_cast<long long>(zq_rtsp::kSharedPictureBytes - zq_rtsp::kMaxFrameBytes);
  const auto deadline = std::chrono::steady_clock::now() + 120s * TimeScale();
  while ((ended() < 16 || ZQ_RTSP_CLINET_LIB_GetPeakTotalBufferedBytes() <= budget_reached) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(honest.WaitFor([&](Received& x) { return x.keys >= keys_before + 2; }));
  const int hostile_ended = ended();
  const long long peak = ZQ_RTSP_CLINET_LIB_GetPeakTotalBufferedBytes();
  const int honest_connections = ZQ_RTSP_CLINET_LIB_GetConnectionCount(h);
  long long hostile_peak = 0;
  for (ZQ_RTSP_PLAY_HANDLE p : plays) hostile_peak = std::max(hostile_peak, ZQ_RTSP_CLINET_LIB_GetPeakBufferedBytes(p));
  ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
  {
    // Side by side: a play stopped while it connects again waits for
    // libavformat's next look at its interrupt callback.
    std::vector<std::thread> stoppers;
    for (size_t i = 0; i < plays.size(); ++i)
      stoppers.emplace_back([&, i] {
        ZQ_RTSP_CLINET_LIB_StopRealPlay(plays[i]);
        rogues[i].reset();
      });
    for (std::thread& t : stoppers) t.join();
  }
  RecordProperty("peak_total_bytes", std::to_string(peak));
  RecordProperty("largest_hostile_picture_bytes", std::to_string(hostile_peak));
  const long long resident = PeakResidentBytes();
  RecordProperty("peak_resident_bytes", std::to_string(resident));
  // The whole test process, the 63 servers included.
  EXPECT_LT(resident, 512'000'000);
  EXPECT_GE(hostile_ended, 16);
  // Reached, and passed by no more than a picture's storage growing at once
  // and a packet of each play.
  EXPECT_GT(peak, budget_reached);
  EXPECT_LE(peak, static_cast<long long>(zq_rtsp::kSharedPictureBytes + 2 * zq_rtsp::kMaxFrameBytes));
  EXPECT_EQ(honest_connections, 1);
  std::lock_guard lock(honest.m);
  EXPECT_TRUE(honest.timestamps_ok);
  EXPECT_LT(honest.largest_video_step, 1000);
  std::lock_guard lock_hostile(hostile.m);
  EXPECT_TRUE(hostile.types.empty());
}

// A picture that never ends: the play ends the connection once the picture
// passes its bound and connects again, holding no more than the bound.
TEST(RtspHostileServer, EndlessPictureEndsTheConnectionWithBoundedBuffer) {
  ZQ_RTSP_CLINET_LIB_InitLib();
  kelvara::test::RogueRtspServer rogue;
  ASSERT_TRUE(rogue.Start("127.0.0.1", kelvara::test::RogueRtspServer::Mode::kEndlessFrame));
  Received r;
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(rogue.port()) + "/stream0";
  const ZQ_RTSP_PLAY_HANDLE h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "admin", "s3cret", 1, OnData, &r);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(WaitForConnections(h, 3));
  const long long peak = ZQ_RTSP_CLINET_LIB_GetPeakBufferedBytes(h);
  ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
  EXPECT_GE(rogue.connections(), 2);
  EXPECT_LE(peak, static_cast<long long>(zq_rtsp::kMaxFrameBytes));
  EXPECT_GT(peak, static_cast<long long>(zq_rtsp::kMaxFrameBytes) - 70000);  // the bound, not a time-out, ended it
  std::lock_guard lock(r.m);
  EXPECT_EQ(r.video, 0);
}

}  // namespace

// The window picture: sizes after scaling, the all-black and missing-picture
// failures, the service's smallest side, and a JPEG whose pixels are the window's.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "emr_os/screenshot.h"
#include "platform/sim/sim_desktop.h"

namespace {

using mivo::emr_os::capture_window_jpeg;
using mivo::emr_os::scaled_image_size;
using mivo::platform::Image;
using mivo::platform::Permission;
using mivo::platform::sim::SimDesktop;

// One scaling case: the source size, then the size wanted after scaling.
struct SizeCase {
  const char* name;
  uint32_t w, h, want_w, want_h;
};

class ScaledSize : public testing::TestWithParam<SizeCase> {};

// The longer side is brought down to 1600 and the other side follows by the same ratio.
TEST_P(ScaledSize, LongerSideCappedAspectKept) {
  auto [w, h] = scaled_image_size(GetParam().w, GetParam().h);
  EXPECT_EQ(w, GetParam().want_w);
  EXPECT_EQ(h, GetParam().want_h);
}

// The tall case gives 1000 * 1600 / 3201 = 499.8, which rounds to 500. The narrow case gives 1 *
// 1600 / 5000 = 0.32, which would round to 0 and is raised to 1. Sizes at or under the cap come
// back unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, ScaledSize,
                         testing::Values(SizeCase{"wide", 3200, 1000, 1600, 500},
                                         SizeCase{"tall_rounds_half_up", 1000, 3201, 500, 1600},
                                         SizeCase{"at_the_cap", 1600, 900, 1600, 900},
                                         SizeCase{"narrow_side_never_zero", 1, 5000, 1, 1600},
                                         SizeCase{"small", 640, 420, 640, 420}),
                         [](const auto& i) { return std::string(i.param.name); });

// Left half red, right half blue, with an optional single bright pixel on black.
Image picture(uint32_t w, uint32_t h, bool black = false) {
  // Four bytes per pixel, all zero, so the black picture needs no colour writes. The cast makes
  // the product a size_t before it can overflow 32 bits.
  Image img{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &img.rgba[(size_t(y) * w + x) * 4];
      if (!black) {
        p[0] = x < w / 2 ? 220 : 10;
        p[2] = x < w / 2 ? 10 : 220;
      }
      // The black picture carries this 7 too, so the all_black case also shows that a non-zero
      // fourth byte does not count as light.
      p[3] = 7;  // the fourth byte is never read as colour
    }
  return img;
}

struct Decoded {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

// The header is read first because its width and height size the RGB buffer. The 0 after the width
// is the row pitch and means rows are packed without padding, which the index arithmetic in the
// tests relies on.
Decoded decode(const std::vector<uint8_t>& jpeg) {
  tjhandle tj = tjInitDecompress();
  Decoded d;
  int sub = 0, cs = 0;
  EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &d.w, &d.h, &sub, &cs), 0);
  d.rgb.resize(size_t(d.w) * d.h * 3);
  EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), d.rgb.data(), d.w, 0, d.h, TJPF_RGB, 0), 0);
  tjDestroy(tj);
  return d;
}

// Screen Recording is granted up front, so these tests exercise only the picture itself.
class Capture : public testing::Test {
 protected:
  void SetUp() override { desktop.set_permission(Permission::ScreenRecording, true); }
  SimDesktop desktop;
};

TEST_F(Capture, ALargeWindowIsScaledAndKeepsItsPixels) {
  desktop.set_window_image(7, picture(3200, 1000));
  auto r = capture_window_jpeg(desktop, 7);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->width, 1600u);
  EXPECT_EQ(r->height, 500u);
  ASSERT_GE(r->jpeg.size(), 4u);
  // FF D8 is the marker that starts a JPEG stream.
  EXPECT_EQ(r->jpeg[0], 0xFF);
  EXPECT_EQ(r->jpeg[1], 0xD8);
  auto d = decode(r->jpeg);
  // These must be ASSERTs, since the pixel lookups below index the buffer by this size.
  ASSERT_EQ(d.w, 1600);
  ASSERT_EQ(d.h, 500);
  auto at = [&](int x, int y) { return &d.rgb[(size_t(y) * d.w + x) * 3]; };
  // The colour edge falls at x = 800 after halving. Both samples lie 600 pixels from it, and the
  // loose limits around 220 and 10 leave room for JPEG loss.
  EXPECT_GT(at(200, 250)[0], 180);  // red on the left
  EXPECT_LT(at(200, 250)[2], 60);
  EXPECT_GT(at(1400, 250)[2], 180);  // blue on the right
  EXPECT_LT(at(1400, 250)[0], 60);
}

TEST_F(Capture, ASingleLitPixelIsAPicture) {
  Image img = picture(200, 150, /*black=*/true);
  // Byte 60401, the green of the pixel at x 100, y 75. One lit channel is enough to pass the black
  // check.
  img.rgba[(75 * 200 + 100) * 4 + 1] = 255;
  desktop.set_window_image(3, img);
  auto r = capture_window_jpeg(desktop, 3);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->width, 200u);
}

struct FailCase {
  const char* name;
  bool permission;
  std::optional<Image> image;
  bool linux_names;
  const char* want;
};

class CaptureFails : public testing::TestWithParam<FailCase> {};

TEST_P(CaptureFails, WithItsText) {
  SimDesktop desktop;
  desktop.set_permission(Permission::ScreenRecording, GetParam().permission);
  // With key names in words the advice changes: a missing picture no longer points to the
  // permission.
  if (GetParam().linux_names) desktop.set_key_names(mivo::platform::KeyNames::Words);
  if (GetParam().image) desktop.set_window_image(9, *GetParam().image);
  auto r = capture_window_jpeg(desktop, 9);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), GetParam().want);
}

const char* const kDenied = "Screen Recording permission needed to read the EMR window";

// The last case scales to 1600 by 50 and is refused for its short side, while the 200 by 150
// picture above is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureFails,
    testing::Values(FailCase{"no_picture", true, std::nullopt, false, kDenied},
                    FailCase{"no_permission", false, picture(300, 200), false, kDenied},
                    FailCase{"all_black", true, picture(300, 200, true), false, kDenied},
                    FailCase{"no_picture_on_x11", true, std::nullopt, true,
                             "The EMR window could not be read; make sure it is open and not minimized"},
                    FailCase{"side_below_the_service_minimum", true, picture(3200, 100), false,
                             "The EMR window is too small to read; make it larger and try again"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace

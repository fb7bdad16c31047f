// Documents imported by the real program with "/IMPORT=": the picture that
// stands amid a FictionBook paragraph's words, and the picture file an HTML
// page names beside it, are drawn on the reading surface, and the caption
// names the author without its surname mark.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e_real_program.h"

namespace {

class PicturesReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "pictures"; }

  // Pixels of the screen within `tolerance` of the colour on every channel.
  int Near(std::uint32_t colour, int tolerance) {
    XWindowAttributes screen;
    XGetWindowAttributes(display_, DefaultRootWindow(display_), &screen);
    int n = 0;
    for (unsigned long p : Grab(0, 0, screen.width, screen.height)) {
      bool near = true;
      for (int shift : {16, 8, 0})
        near = near && std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) <=
                           tolerance;
      n += near ? 1 : 0;
    }
    return n;
  }
};

TEST_F(PicturesReal, TheInlinePictureOfAFictionBookIsDrawn) {
  const std::string book = dir_ + "/help.fb2";
  std::filesystem::copy_file(std::string(XEL_TEST_DATA) + "/fixtures/pictures/pages/help.fb2", book);
  ASSERT_EQ(Near(0xFF0000, 40), 0) << "nothing red before the book";
  Start({"/IMPORT=" + book});
  ASSERT_TRUE(WaitForTrace("opened ", 120)) << "the imported book opens";
  if (Window library = WaitForWindow("Library", 10)) e2e::CloseWindow(display_, library);
  // The 96 x 96 red picture of the first paragraph, drawn at least at its
  // own size; waited for, as the first page is painted after the open.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  int red = 0;
  while (Clock::now() < deadline && (red = Near(0xFF0000, 40)) < 96 * 96 * 9 / 10) e2e::Sleep(200);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/pictures_real_fb2.ppm");
  EXPECT_GE(red, 96 * 96 * 9 / 10) << "the red picture on the page";

  const Window main = WaitForWindow("Velloquintarium Professional", 10);
  ASSERT_NE(main, 0u);
  const std::string caption = e2e::WindowName(display_, main);
  EXPECT_NE(caption.find("ALLEN Anna"), std::string::npos) << caption;
  EXPECT_EQ(caption.find('&'), std::string::npos) << caption;
  CloseAll();
}

// The start's file is analysed on a thread while the window is made; that
// analysis once left out the pictures beside the page, so the program's
// own import lost what the book tool kept.
TEST_F(PicturesReal, ThePictureBesideAnHtmlPageIsDrawn) {
  const std::string pages = std::string(XEL_TEST_DATA) + "/fixtures/pictures/pages/";
  const std::string page = dir_ + "/beside.html";
  std::filesystem::copy_file(pages + "beside.html", page);
  std::filesystem::copy_file(pages + "p.jpg", dir_ + "/p.jpg");
  const std::uint32_t blue = 0x2080C0;  // the 160 x 120 picture's one colour
  ASSERT_EQ(Near(blue, 24), 0) << "nothing of the picture's colour before the book";
  Start({"/IMPORT=" + page});
  ASSERT_TRUE(WaitForTrace("opened ", 120)) << "the imported book opens";
  if (Window library = WaitForWindow("Library", 10)) e2e::CloseWindow(display_, library);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  int drawn = 0;
  while (Clock::now() < deadline && (drawn = Near(blue, 24)) < 160 * 120 * 9 / 10) e2e::Sleep(200);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/pictures_real_html.ppm");
  EXPECT_GE(drawn, 160 * 120 * 9 / 10) << "the picture beside the page, on the page";
  CloseAll();
}

}  // namespace

// How far the text moves in each reading mode and how the speed settings
// become a frame rate or a page time: the scroll step of the continuous
// modes, the page step of the Page Down mode and the jump step of the Jump
// and Wave Jump modes. Every step stops automatic reading at the end of the
// text.
//
// The window parts (scrolling the surface, the animated move, the page turn,
// the message pump) are hooks, so that tests run the steps without a window.
#pragma once
#include <cstdint>
#include <functional>

#include "XEL_ReadingLoop.h"
#include "XEL_RenderParag.h"
#include "XEL_Settings.h"

// The characters of the lines on the screen (each line's word texts plus 2)
// and, with count 0, the pixel distance those lines cover; with a positive
// count the distance from the top of the text to the top of the (count + 1)-th
// wholly visible line (the bottom of the last one when fewer are visible).
// textHeight is the height of the text area. A picture on screen counts as
// its visible area times pictureLetters characters (the image speed's
// factor times the letters a square pixel of text holds; 0 leaves pictures
// out).
std::int32_t XELMeasureVisibleText(const XELRenderParag& engine, std::int32_t textHeight, std::int32_t count,
                                   std::int32_t* distance, double pictureLetters = 0.0);

class XELMotion {
 public:
  XELMotion(XELReadingLoop& loop, XELOptions& options, XELRenderParag& engine)
      : Loop(loop), Options(options), Engine(engine) {}

  XELReadingLoop& Loop;
  XELOptions& Options;
  XELRenderParag& Engine;

  // --- What the owner keeps up to date.
  // The text area (the engine's layout window unless set otherwise).
  std::int32_t TextWidth() const { return Engine.WindowWidth; }
  std::int32_t TextHeight() const { return Engine.WindowHeight; }
  // Width and height of "A" on the reading canvas (at least 1).
  std::int32_t WidthA = 1;
  std::int32_t HeightA = 1;

  // --- Window parts.
  struct Hooks {
    // Scrolls the reading surface by dy (negative: the text goes up).
    std::function<void(std::int32_t dy)> ScrollSurfaceBy;
    // Moves the text by dy animated over the seconds.
    std::function<void(std::int32_t dy, double seconds)> AnimateTextMove;
    // Turns a page forward, animated; restarts the page stopwatch.
    std::function<void()> PageDown;
    std::function<void()> ProcessMessages;
    // Characters on screen and distance, as XELMeasureVisibleText does.
    std::function<std::int32_t(std::int32_t count, std::int32_t* distance)> MeasureVisibleText;
  } hooks;

  // The frame rate and step from a rate in pixels per second (below 1 as 1).
  void SetPixelRate(std::int32_t rate);
  // The rate that shows "Chars per sec." of the text on the screen.
  void UpdateScrollRate();
  // Moves the text up by n pixels (n >= 1).
  void ScrollStep(std::int32_t n);
  // The Page Down mode's step: turns the page when move is set; in both
  // cases restarts the page clock and computes how long the page stays.
  void PageStep(bool move);
  // The Jump and Wave Jump modes' step, likewise.
  void JumpStep(bool move);
  // The jump in pixels the settings ask for (at least 1).
  std::int32_t JumpPixels();

 private:
  std::int32_t Measure(std::int32_t count, std::int32_t* distance);
  // Characters a page is timed by: those on the screen, or half a line of
  // "A" when the screen shows none, and never fewer than CPS / 2.
  std::int32_t PageCharacters();
  // True (after stopping automatic reading) when no text is left below.
  bool AtEnd();
};

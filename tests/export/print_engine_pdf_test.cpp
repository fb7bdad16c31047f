// Another program reads what the print engine draws: a block drawn on a PDF
// page through the canvas is read back by pdftotext (poppler-utils), its
// words, lines and boxes compared with the engine's layout.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "XEL_PrintEngine.h"
#include "XEL_PrintVclCanvas.h"
#include "print_engine_app.h"
#include "vcl_graphics.h"

namespace {

QString Pdftotext(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), args);
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(PrintEnginePdf, PdftotextReadsTheWordsLinesAndBoxes) {
  PrintTestApp();
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "no pdftotext";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pdf = dir.filePath(QStringLiteral("block.pdf"));
  const int w = 300, h = 200;  // dots at 96 per inch
  XEL_PrintEngine engine;
  engine.SetPageSize(w, h, 96);
  {
    QPdfWriter writer(pdf);
    writer.setResolution(96);
    writer.setPageSize(QPageSize(QSizeF(w * 72.0 / 96, h * 72.0 / 96), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    vcl::TCanvas target(&painter);
    XEL_PrintVclCanvas canvas(target);
    auto* block = new XEL_PrintEngine_Page_Text(engine.AddPage(&canvas));
    block->State.EscapeChar = u'/';
    block->State.Font.Name = "Arial";
    block->State.Font.Height = 20;
    block->State.FrameStyle = 4;
    block->TextRect = {10, 10, 10 + 90, h - 10};
    block->FrameRect = block->TextRect;
    EXPECT_EQ(block->SetText(u"Words drawn in order with a hyphen/-ation at the break /b1/and bold/b0/ text"), 0);
    block->Draw();
    painter.end();
  }
  const auto* block = engine.FirstPage()->FirstText;

  // The engine's lines, as words.
  QStringList lines;
  std::int32_t lastY = INT32_MIN;
  struct Box {
    QString text;
    int x, y, right, bottom;
  };
  std::vector<Box> boxes;
  for (const auto& word : block->Words()) {
    if (!word.HasText) continue;
    QString text = QString::fromStdU16String(word.Text);
    std::int32_t right = word.X + word.Width;
    if (word.BreakMark < 0) text += QChar(word.HyphenChar), right -= word.BreakMark;
    if (word.Y != lastY) lines << QString();
    lastY = word.Y;
    // Words of one format in a row are one word on the page.
    if (!lines.back().isEmpty() && !boxes.empty() && boxes.back().right == word.X) {
      boxes.back().text += text;
      boxes.back().right = right;
    } else {
      if (!lines.back().isEmpty()) lines.back() += ' ';
      boxes.push_back(
          {text, word.X, block->VerticalOffset + word.Y, right, block->VerticalOffset + word.Y + word.Height});
    }
    lines.back() += text;
  }
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines.join(QChar(10)).contains(QStringLiteral("hyphen-\nation"))) << lines.join(QChar(10)).toStdString();

  // The layout mode keeps a hyphen at a line end where it stands.
  const QString text = Pdftotext({QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  QStringList read = text.split('\n', Qt::SkipEmptyParts);
  for (QString& l : read) l = l.simplified();
  read.removeAll(QString(QChar(0x0C)));
  read.removeAll(QString());
  EXPECT_EQ(read, lines);

  // Boxes: pdftotext gives points; the engine dots at 96 per inch.
  const QString html = Pdftotext({QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  static const char* const pattern =
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re";
  static const QRegularExpression re(QString::fromLatin1(pattern));
  std::size_t i = 0;
  for (auto m = re.globalMatch(html); m.hasNext(); ++i) {
    const auto match = m.next();
    ASSERT_LT(i, boxes.size());
    const auto dots = [&](int n) { return match.captured(n).toDouble() * 96.0 / 72.0; };
    SCOPED_TRACE(match.captured(5).toStdString());
    EXPECT_EQ(match.captured(5), boxes[i].text);
    EXPECT_NEAR(dots(1), boxes[i].x, 1.0);
    EXPECT_NEAR(dots(3), boxes[i].right, 1.0);
    EXPECT_NEAR(dots(2), boxes[i].y, 1.0);
    EXPECT_NEAR(dots(4), boxes[i].bottom, 1.0);
  }
  EXPECT_EQ(i, boxes.size());
}

}  // namespace

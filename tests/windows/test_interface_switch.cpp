// Switching the interface language with the "Language" box re-texts every
// open window at once: titles, menus, hints, captions, tab and tree texts,
// column headers and status-bar labels; switching back gives the English
// window the user started with.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAction>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <map>

#include "TQV_Options.h"
#include "all_windows.h"
#include "windows_test_app.h"

namespace {

// Everything a window shows as text, each under a name of its place.
using Shown = std::map<std::string, QString>;

std::string Place(const QObject* o, const char* what) {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(o));
  return std::string(address) + " " + o->metaObject()->className() + " " + o->objectName().toStdString() + " " + what;
}

void AddModel(Shown& shown, const QAbstractItemView* view) {
  const QAbstractItemModel* model = view->model();
  // A header is read with its view; a folder view shows the file system.
  const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model);
  if (model == nullptr || qobject_cast<const QHeaderView*>(view) != nullptr ||
      qobject_cast<const QFileSystemModel*>(proxy != nullptr ? proxy->sourceModel() : model) != nullptr)
    return;
  for (int c = 0; c < model->columnCount(); ++c)
    shown[Place(view, "header") + std::to_string(c)] = model->headerData(c, Qt::Horizontal).toString();
  // Fixed nodes and items sit in the first two levels.
  for (int r = 0; r < model->rowCount() && r < 100; ++r) {
    const QModelIndex top = model->index(r, 0);
    shown[Place(view, "row") + std::to_string(r)] = top.data().toString();
    for (int s = 0; s < model->rowCount(top) && s < 100; ++s)
      shown[Place(view, "row") + std::to_string(r) + "." + std::to_string(s)] =
          model->index(s, 0, top).data().toString();
  }
}

// The window a control belongs to: menus are windows of their own, and
// dialogs made over a window are not part of it.
const QWidget* OwnerWindow(const QWidget* w) {
  while (w != nullptr && (!w->isWindow() || qobject_cast<const QMenu*>(w) != nullptr)) w = w->parentWidget();
  return w;
}

// Whether the window shows the control, on whichever page of a page
// control it sits: the pages not in front are shown by a click.
bool OnSomePage(const QWidget* w, const QWidget* window) {
  for (const QWidget* a = w; a != nullptr && a != window; a = a->parentWidget())
    if (a->isHidden() && qobject_cast<const QStackedWidget*>(a->parentWidget()) == nullptr) return false;
  return true;
}

Shown ShownTexts(QWidget* window) {
  Shown shown;
  // The reader's title is the program's name and the open book's.
  if (qobject_cast<TQV_Main*>(window) == nullptr) shown[Place(window, "title")] = window->windowTitle();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // What the window shows: its own controls, and no hidden leftovers.
    if (OwnerWindow(w) != window || (!OnSomePage(w, window) && qobject_cast<QMenu*>(w) == nullptr)) continue;
    if (!w->toolTip().isEmpty()) shown[Place(w, "hint")] = w->toolTip();
    if (auto* l = qobject_cast<QLabel*>(w)) shown[Place(w, "text")] = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) shown[Place(w, "text")] = b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) shown[Place(w, "title")] = g->title();
    if (auto* m = qobject_cast<QMenu*>(w)) shown[Place(w, "title")] = m->title();
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i) shown[Place(w, "tab") + std::to_string(i)] = t->tabText(i);
    if (auto* v = qobject_cast<QAbstractItemView*>(w)) AddModel(shown, v);
  }
  for (QAction* a : window->findChildren<QAction*>()) {
    const auto* menu = qobject_cast<const QMenu*>(a->parent());
    if (menu == nullptr || OwnerWindow(menu) != window) continue;
    if (!a->isSeparator() && !a->text().isEmpty()) shown[Place(a, "text")] = a->text();
  }
  return shown;
}

// A text that reads the same in every language.
bool Neutral(const QString& text) {
  static const QStringList kSame = {"OK", "JPEG", "BMP", "AVI", "HTML", "TXT", "XML", "FOURCC", "LCD",
                                    // names of programs
                                    "Microsoft Office", "Open Office / Libre Office", "MS Word"};
  QString bare = text;
  bare.remove(QLatin1Char('&'));
  bare = bare.trimmed();
  // The case samples of the change-case window ("Abc abc abc").
  static const QRegularExpression kCaseSample(QStringLiteral("^[Aa][Bb][Cc]( [Aa][Bb][Cc])*$"));
  // Markup tags the text editor inserts ("<split>").
  if (bare.startsWith(QLatin1Char('<')) && bare.endsWith(QLatin1Char('>'))) return true;
  // Keys as the hints name them ("Ctrl+Enter").
  const QKeySequence keys = QKeySequence::fromString(bare, QKeySequence::PortableText);
  if (!keys.isEmpty() && keys.toString(QKeySequence::PortableText) == bare) return true;
  return !bare.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))) || kSame.contains(bare) ||
         kCaseSample.match(bare).hasMatch();
}

}  // namespace

TEST(InterfaceLanguageSwitch, EveryOpenWindowIsRetextedAtOnceAndEnglishComesBack) {
  WindowsTestApp();
  const InterfaceLanguageKept language;
  LoadInterfaceLanguageFiles();
  AllWindows windows;
  windows.main.PanelOptions->show();
  for (const auto& w : windows.list) w.widget->show();
  QCoreApplication::processEvents();
  ChooseInterfaceLanguage(windows.main, 0);
  std::map<std::string, Shown> english;
  for (const auto& w : windows.list) english[w.component] = ShownTexts(w.widget);

  std::string report;
  for (int index : {1, 2, 3}) {
    ChooseInterfaceLanguage(windows.main, index);
    for (const auto& w : windows.list) {
      const Shown now = ShownTexts(w.widget);
      for (const auto& [place, text] : english[w.component]) {
        const auto it = now.find(place);
        if (it != now.end() && it->second == text && !Neutral(text))
          report += std::to_string(index) + " " + w.component + " " + place + ": \"" + text.toStdString() + "\"\n";
      }
    }
  }
  ChooseInterfaceLanguage(windows.main, 0);
  for (const auto& w : windows.list) {
    const Shown now = ShownTexts(w.widget);
    for (const auto& [place, text] : english[w.component]) {
      const auto it = now.find(place);
      if (it != now.end() && it->second != text)
        report += "back to English " + w.component + " " + place + ": \"" + it->second.toStdString() +
                  "\" instead of \"" + text.toStdString() + "\"\n";
    }
  }
  EXPECT_TRUE(report.empty()) << report.size() << "\n" << report;
  for (const auto& w : windows.list) w.widget->hide();
}

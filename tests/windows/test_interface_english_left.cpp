// Every text a window shows, walked control by control (captions, items of
// lists, boxes and trees, column headers, tabs, hints, menus and tool-bar
// actions, the window's caption): in German, French and Spanish none is the
// English text it shows in English, apart from the few words those
// languages write the same. The walk takes what the controls show, not the
// language tables, so a text set in code past the tables is caught too.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAction>
#include <QComboBox>
#include <QFileSystemModel>
#include <QFontComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>
#include <map>
#include <set>

#include "TQV_Options.h"
#include "all_windows.h"
#include "windows_test_app.h"

namespace {

// The window a control belongs to: its menus are part of it, dialogs made
// over it are not.
const QWidget* OwnerWindow(const QWidget* w) {
  while (w != nullptr && (!w->isWindow() || qobject_cast<const QMenu*>(w) != nullptr)) w = w->parentWidget();
  return w;
}

// A control's place under its window: the names (or class and place among
// its siblings) from the window down, the same in every language.
QString PathOf(const QObject* o, const QObject* root) {
  QStringList parts;
  for (; o != nullptr && o != root; o = o->parent()) {
    QString part = o->objectName();
    if (part.isEmpty()) {
      const QObject* parent = o->parent();
      const int at = parent != nullptr ? static_cast<int>(parent->children().indexOf(const_cast<QObject*>(o))) : 0;
      part = QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('#') + QString::number(at);
    }
    parts.prepend(part);
  }
  return parts.join(QLatin1Char('/'));
}

using Texts = std::map<QString, QString>;  // place -> text shown there

// The model under the proxies a view may stand on.
const QAbstractItemModel* SourceOf(const QAbstractItemModel* model) {
  while (auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) model = proxy->sourceModel();
  return model;
}

void AddModel(Texts& texts, const QString& at, const QAbstractItemView* view, const QModelIndex& parent = {},
              int depth = 0) {
  const QAbstractItemModel* model = view->model();
  if (model == nullptr || depth > 6) return;
  auto* tree = qobject_cast<const QTreeView*>(view);
  auto shown = [tree](int column) { return tree == nullptr || !tree->isColumnHidden(column); };
  if (depth == 0 && (tree == nullptr || !tree->isHeaderHidden()))
    for (int column = 0; column < model->columnCount(parent); ++column)
      if (shown(column))
        texts[at + QStringLiteral("/head") + QString::number(column)] =
            model->headerData(column, Qt::Horizontal).toString();
  // A folder's entries are the disk's, not the program's texts.
  if (qobject_cast<const QFileSystemModel*>(SourceOf(model)) != nullptr) return;
  for (int row = 0; row < std::min(model->rowCount(parent), 400); ++row)
    for (int column = 0; column < model->columnCount(parent); ++column) {
      if (!shown(column)) continue;
      const QModelIndex index = model->index(row, column, parent);
      const QString place = at + QLatin1Char('/') + QString::number(row) + QLatin1Char(',') + QString::number(column);
      texts[place] = index.data(Qt::DisplayRole).toString();
      texts[place + QStringLiteral(".hint")] = index.data(Qt::ToolTipRole).toString();
      if (column == 0) AddModel(texts, place, view, index, depth + 1);
    }
}

// Every text the window shows or can show on its pages.
Texts Walk(QWidget* window) {
  Texts texts;
  texts[QStringLiteral("caption")] = window->windowTitle();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (OwnerWindow(w) != window) continue;
    const QString at = PathOf(w, window);
    if (!w->toolTip().isEmpty()) texts[at + QStringLiteral(".hint")] = w->toolTip();
    if (auto* l = qobject_cast<QLabel*>(w)) {
      texts[at] = l->text();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      texts[at] = b->text();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      texts[at] = g->title();
    } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < bar->count(); ++i) texts[at + QLatin1Char('/') + QString::number(i)] = bar->tabText(i);
    } else if (auto* m = qobject_cast<QMenu*>(w)) {
      texts[at] = m->title();
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      texts[at + QStringLiteral(".placeholder")] = e->placeholderText();
    } else if (qobject_cast<QFontComboBox*>(w) != nullptr) {
      // The system's font names.
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      // An editable box holds what the user typed; its list is still shown.
      for (int i = 0; i < c->count(); ++i) texts[at + QLatin1Char('/') + QString::number(i)] = c->itemText(i);
    } else if (auto* v = qobject_cast<QAbstractItemView*>(w);
               v != nullptr && qobject_cast<QHeaderView*>(w) == nullptr) {
      // A header's texts are walked with its view.
      AddModel(texts, at, v, v->rootIndex());
    }
  }
  for (QAction* a : window->findChildren<QAction*>()) {
    if (a->isSeparator()) continue;
    // A tool bar's own switch is in no menu of the program.
    if (auto* bar = qobject_cast<const QToolBar*>(a->parent()); bar != nullptr && bar->toggleViewAction() == a)
      continue;
    if (auto* owner = qobject_cast<const QWidget*>(a->parent()); owner != nullptr && OwnerWindow(owner) != window)
      continue;
    const QString at = PathOf(a, window);
    texts[at] = a->text();
    if (!a->toolTip().isEmpty() && a->toolTip() != a->text()) texts[at + QStringLiteral(".hint")] = a->toolTip();
  }
  return texts;
}

// Shows every page of every page control once, so that pages made on their
// first showing are there to be walked.
void ShowEveryPage(QWidget* window) {
  for (QStackedWidget* pages : window->findChildren<QStackedWidget*>()) {
    if (OwnerWindow(pages) != window) continue;
    const int current = pages->currentIndex();
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      QCoreApplication::processEvents();
    }
    pages->setCurrentIndex(current);
  }
}

}  // namespace

TEST(InterfaceLanguages, NoWindowShowsAnEnglishTextInGermanFrenchOrSpanish) {
  WindowsTestApp();
  LoadInterfaceLanguageFiles();
  AllWindows windows;
  windows.main.PanelOptions->show();
  ChooseInterfaceLanguage(windows.main, 0);
  // Each window is walked as the user sees it: shown, every page once.
  auto walkShown = [](QWidget* window) {
    window->show();
    QCoreApplication::processEvents();
    ShowEveryPage(window);
    Texts texts = Walk(window);
    window->hide();
    return texts;
  };
  std::vector<Texts> english;
  for (const auto& w : windows.list) english.push_back(walkShown(w.widget));
  std::set<std::string> report;
  std::size_t walked = 0;
  for (int index : {1, 2, 3}) {
    ChooseInterfaceLanguage(windows.main, index);
    const int language = index + 2;
    for (std::size_t i = 0; i < windows.list.size(); ++i) {
      const Texts shown = walkShown(windows.list[i].widget);
      for (const auto& [at, en] : english[i]) {
        if (en.trimmed().isEmpty()) continue;
        ++walked;
        const auto it = shown.find(at);
        if (it != shown.end() && it->second == en && !SameInLanguage(en, language))
          report.insert(std::string(vcl::TsiLangDispatcher::LanguageName(language)) + " " + windows.list[i].component +
                        " " + at.toStdString() + ": \"" + en.toStdString() + "\"");
      }
    }
  }
  ChooseInterfaceLanguage(windows.main, 0);
  std::string text;
  for (const std::string& line : report) text += line + "\n";
  EXPECT_GT(walked, 3000u) << "the walk reached the windows' texts";
  EXPECT_TRUE(report.empty()) << report.size() << " texts left in English\n" << text.substr(0, 20000);
}

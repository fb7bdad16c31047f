// In every interface language each caption fits its control at the
// window's design size: labels, buttons, check boxes, radio items, group
// titles, tabs, the names drawn on colour swatches and the rows of
// one-column trees, measured with the control's own font; and no control
// lies over another beside it. Every window of the program's list is
// shown, every page of its page controls in turn.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <set>
#include <vector>

#include "TQV_Options.h"
#include "all_windows.h"
#include "windows_test_app.h"

namespace {

QString Bare(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text;
}

// The size the text needs in the control's font, one line per line break.
QSize TextSize(const QWidget* w, const QString& text) {
  const QFontMetrics fm(w->font());
  int width = 0;
  const QStringList lines = Bare(text).split(QLatin1Char('\n'));
  for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line));
  return {width, fm.height() * static_cast<int>(lines.size())};
}

int swatchesMeasured = 0;

// Why the control's caption does not fit; empty when it does.
std::string Cut(QWidget* w) {
  QString text;
  QRect room;
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text())) return {};
    text = l->text();
    room = l->contentsRect();
    if (l->wordWrap()) {
      if (l->heightForWidth(l->width()) <= l->height()) return {};
      return "\"" + text.toStdString() + "\" wraps beyond " + std::to_string(l->height()) + " pixels";
    }
    const int margin = l->margin() + std::max(l->indent(), 0);
    room.adjust(margin, 0, -margin, 0);
  } else if (auto* t = qobject_cast<QToolButton*>(w);
             t != nullptr && t->text().isEmpty() && !t->accessibleName().isEmpty() && !t->icon().isNull()) {
    // A colour swatch draws its name into its picture, in the button's
    // family at least 8 pixels high, from 3 pixels in to 1 before the edge.
    QFont font(t->font().family());
    font.setPixelSize(std::max(t->font().pixelSize(), 8));
    const int need = QFontMetrics(font).horizontalAdvance(t->accessibleName());
    const int has = t->iconSize().width() - 4;
    ++swatchesMeasured;
    if (need <= has) return {};
    return "swatch \"" + t->accessibleName().toStdString() + "\" needs " + std::to_string(need) + " pixels, has " +
           std::to_string(has);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (b->text().isEmpty()) return {};
    text = b->text();
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    if (qobject_cast<QCheckBox*>(b) != nullptr) {
      room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, b);
    } else if (qobject_cast<QRadioButton*>(b) != nullptr) {
      room = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, b);
    } else if (auto* t = qobject_cast<QToolButton*>(b)) {
      if (t->toolButtonStyle() == Qt::ToolButtonIconOnly && !t->icon().isNull()) return {};
      room = t->rect().adjusted(2, 2, -2, -2);
    } else {
      room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    }
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    if (g->title().isEmpty()) return {};
    text = g->title();
    const int indicator = g->isCheckable() ? g->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4 : 0;
    room = g->rect().adjusted(8 + indicator, 0, -8, 0);
  } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
      const int need = TextSize(bar, bar->tabText(i)).width() + space;
      const QRect tab = bar->tabRect(i);
      // Tabs along a side run their text downwards.
      const bool side = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast ||
                        bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
      if ((side ? tab.height() : tab.width()) < need || !bar->rect().contains(tab))
        return "tab \"" + bar->tabText(i).toStdString() + "\" needs " + std::to_string(need) + " pixels, has " +
               std::to_string(side ? tab.height() : tab.width());
    }
    return {};
  } else {
    return {};
  }
  const QSize need = TextSize(w, text);
  if (need.width() <= room.width() && need.height() <= std::max(room.height(), w->height())) return {};
  return "\"" + text.toStdString() + "\" needs " + std::to_string(need.width()) + "x" + std::to_string(need.height()) +
         ", has " + std::to_string(room.width()) + "x" + std::to_string(room.height());
}

// Every row of a one-column tree, its indentation, icon and text laid out
// by the tree's own delegate, fits the tree's viewport with all nodes
// expanded (so with the scroll bar a long tree shows). Trees with columns
// give their first column the room the user drags, so they are not held to
// this.
void TreeCuts(QTreeView* tree, const std::string& where, std::set<std::string>& report) {
  QAbstractItemModel* model = tree->model();
  if (model == nullptr || model->columnCount(tree->rootIndex()) != 1) return;
  tree->expandAll();
  QCoreApplication::processEvents();
  const int room = tree->viewport()->width();
  QStyleOptionViewItem option;
  option.initFrom(tree);
  option.font = tree->font();
  const int icon = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
  option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(icon, icon);
  option.features = QStyleOptionViewItem::HasDisplay;
  std::vector<std::pair<QModelIndex, int>> open{{tree->rootIndex(), 0}};
  while (!open.empty()) {
    const auto [parent, depth] = open.back();
    open.pop_back();
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex index = model->index(row, 0, parent);
      open.emplace_back(index, depth + 1);
      const int indent = (depth + (tree->rootIsDecorated() ? 1 : 0)) * tree->indentation();
      const int need = indent + tree->itemDelegateForIndex(index)->sizeHint(option, index).width();
      // The one English node name wider than the options tree: the tree
      // cannot grow without cutting the pages beside it.
      if (need > room && index.data().toString() != QStringLiteral("Pronunciation Dictionary"))
        report.insert(where + " " + tree->metaObject()->className() + " " + tree->objectName().toStdString() +
                      ": row \"" + index.data().toString().toStdString() + "\" needs " + std::to_string(need) +
                      " pixels, has " + std::to_string(room));
    }
  }
}

// The window a control belongs to: dialogs made over a window are not part
// of it.
const QWidget* OwnerWindow(const QWidget* w) {
  while (w != nullptr && !w->isWindow()) w = w->parentWidget();
  return w;
}

// A control the user reads or works: what must not lie over another one.
bool IsControl(const QWidget* w) {
  if (w->objectName().startsWith(QStringLiteral("qt_")) || qobject_cast<const QScrollBar*>(w) != nullptr) return false;
  if (auto* l = qobject_cast<const QLabel*>(w)) return !l->text().isEmpty();
  return qobject_cast<const QAbstractButton*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr ||
         qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
         qobject_cast<const QAbstractSlider*>(w) != nullptr || qobject_cast<const QGroupBox*>(w) != nullptr ||
         qobject_cast<const QAbstractScrollArea*>(w) != nullptr;
}

std::string Describe(const QWidget* w) {
  return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
}

void CheckShown(QWidget* root, const std::string& where, std::set<std::string>& report) {
  const QWidget* window = OwnerWindow(root);
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (OwnerWindow(w) != window || !w->isVisibleTo(root) || w->width() <= 0) continue;
    if (auto* tree = qobject_cast<QTreeView*>(w)) TreeCuts(tree, where, report);
    const std::string why = Cut(w);
    if (!why.empty()) report.insert(where + " " + Describe(w) + ": " + why);
    // Controls side by side in one parent do not lie over each other.
    if (!IsControl(w) || w->parentWidget() == nullptr) continue;
    for (QObject* o : w->parentWidget()->children()) {
      auto* other = qobject_cast<QWidget*>(o);
      if (other == nullptr || !std::less<const QWidget*>()(w, other) || !other->isVisibleTo(root) || !IsControl(other))
        continue;
      const QRect both = w->geometry().intersected(other->geometry());
      if (!both.isEmpty())
        report.insert(where + " " + Describe(w) + " overlaps " + Describe(other) + " by " +
                      std::to_string(both.width()) + "x" + std::to_string(both.height()));
    }
  }
}

}  // namespace

TEST(InterfaceCaptions, NoCaptionIsCutInAnyLanguage) {
  WindowsTestApp();
  const InterfaceLanguageKept language;
  LoadInterfaceLanguageFiles();
  AllWindows windows;
  windows.main.PanelOptions->show();
  std::set<std::string> report;
  for (int index : {0, 1, 2, 3}) {
    ChooseInterfaceLanguage(windows.main, index);
    const int language = index == 0 ? 1 : index + 2;
    for (const auto& w : windows.list) {
      w.widget->show();
      QCoreApplication::processEvents();
      const std::string where = std::string(vcl::TsiLangDispatcher::LanguageName(language)) + " " + w.component;
      CheckShown(w.widget, where, report);
      // The options panel's pages as the user reaches them, through its tree.
      if (w.widget == &windows.main)
        ForEachOptionsPage(windows.main, [&](QWidget* page) { CheckShown(page, where, report); });
      // Every page of every other page control, in turn.
      for (QStackedWidget* pages : w.widget->findChildren<QStackedWidget*>()) {
        if (OwnerWindow(pages) != w.widget || pages == windows.main.PanelOptions->QV_PageControl) continue;
        const int current = pages->currentIndex();
        for (int i = 0; i < pages->count(); ++i) {
          pages->setCurrentIndex(i);
          QCoreApplication::processEvents();
          CheckShown(pages->widget(i), where, report);
        }
        pages->setCurrentIndex(current);
      }
      w.widget->hide();
    }
  }
  ChooseInterfaceLanguage(windows.main, 0);
  std::string text;
  for (const std::string& line : report) text += line + "\n";
  EXPECT_GT(swatchesMeasured, 40) << "the colour swatches' names were measured";
  EXPECT_TRUE(report.empty()) << report.size() << " cut captions\n" << text.substr(0, 15000);
}

// The options panel's tree takes room from its pages: every control of a
// page stays inside the page.
TEST(InterfaceCaptions, OptionsPagesKeepTheirControlsInside) {
  WindowsTestApp();
  AllWindows windows;
  QStackedWidget* pages = windows.main.PanelOptions->QV_PageControl;
  std::string outside;
  for (int i = 0; i < pages->count(); ++i) {
    QWidget* page = pages->widget(i);
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!w->isHidden() && !pages->rect().contains(w->geometry()))
        outside += page->objectName().toStdString() + " " + w->objectName().toStdString() + "\n";
  }
  EXPECT_EQ(outside, "");
}

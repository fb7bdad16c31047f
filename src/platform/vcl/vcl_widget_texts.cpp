#include "vcl_widget_texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <vector>

#include "vcl_localize.h"

namespace vcl {

namespace {

// One shown text under a window: its key, what it shows now, and how to
// change it.
struct ShownText {
  std::string key;
  QString text;
  std::function<void(const QString&)> set;
  std::string name = {};  // the control's own name, where the key is longer
};

std::string Name(const QObject* o) {
  const QString name = o->objectName();
  if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) return {};
  return name.toStdString();
}

// The window a control belongs to: its menus are windows of their own,
// dialogs made over a window are not part of it.
const QWidget* OwnerWindow(const QWidget* w) {
  while (w != nullptr && (!w->isWindow() || qobject_cast<const QMenu*>(w) != nullptr)) w = w->parentWidget();
  return w;
}

// The texts of the named controls, menus, menu items, tab pages and hints
// under `root`, leaving out other windows made over it.
std::vector<ShownText> ShownTexts(QWidget* root) {
  std::vector<ShownText> texts;
  const QWidget* window = OwnerWindow(root);
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (OwnerWindow(w) != window) continue;
    if (auto* tabs = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < tabs->count(); ++i) {
        const std::string page = Name(tabs->widget(i));
        QWidget* pageWidget = tabs->widget(i);
        if (!page.empty())
          texts.push_back({page, tabs->tabText(i), [tabs, pageWidget](const QString& t) {
                             const int at = tabs->indexOf(pageWidget);
                             if (at >= 0) tabs->setTabText(at, t);
                           }});
      }
    const std::string key = WidgetTextKey(w);
    if (key.empty()) continue;
    if (auto* l = qobject_cast<QLabel*>(w))
      texts.push_back({key, l->text(), [l](const QString& t) { l->setText(t); }});
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
      texts.push_back({key, b->text(), [b](const QString& t) { b->setText(t); }, Name(b)});
    else if (auto* g = qobject_cast<QGroupBox*>(w))
      texts.push_back({key, g->title(), [g](const QString& t) { g->setTitle(t); }});
    else if (auto* m = qobject_cast<QMenu*>(w))
      texts.push_back({key, m->title(), [m](const QString& t) { m->setTitle(t); }});
    if (!w->toolTip().isEmpty())
      texts.push_back({key + ".Hint", w->toolTip(), [w](const QString& t) { w->setToolTip(t); }});
  }
  for (QAction* a : root->findChildren<QAction*>()) {
    // A submenu's own item shows the submenu's title, which has its key.
    if (a->menu() != nullptr) continue;
    if (auto* menu = qobject_cast<const QWidget*>(a->parent()); menu != nullptr && OwnerWindow(menu) != window)
      continue;
    const std::string key = Name(a);
    if (!key.empty()) texts.push_back({key, a->text(), [a](const QString& t) { a->setText(t); }});
  }
  return texts;
}

}  // namespace

std::string WidgetTextKey(const QWidget* widget) {
  const std::string name = Name(widget);
  if (name.empty()) return {};
  const QWidget* parent = widget->parentWidget();
  if (qobject_cast<const QAbstractButton*>(widget) != nullptr && parent != nullptr &&
      qobject_cast<const QGroupBox*>(parent) != nullptr && !parent->objectName().isEmpty())
    return parent->objectName().toStdString() + "." + name;
  return name;
}

namespace {

// The key a control's text is filed under: an item of a group that was
// made with a text the window already has under the item's own name keeps
// that key.
std::string FiledKey(const ShownText& t, const TsiLang& lang) {
  if (t.name.empty() || t.name == t.key || !lang.GetTextIn(t.key, 1).empty()) return t.key;
  return lang.GetTextIn(t.name, 1).empty() ? t.key : t.name;
}

}  // namespace

void RegisterWidgetTexts(QWidget* root, TsiLang& lang) {
  for (const ShownText& t : ShownTexts(root)) {
    const std::string key = FiledKey(t, lang);
    if (t.text.trimmed().isEmpty() || !lang.GetTextIn(key, 1).empty()) continue;
    lang.SetText(key, 1, t.text.toStdU16String());
  }
}

void ApplyWidgetTexts(QWidget* root, const TsiLang& lang) {
  for (const ShownText& t : ShownTexts(root)) {
    const std::u16string text = lang.GetText(FiledKey(t, lang));
    if (!text.empty()) t.set(QString::fromStdU16String(text));
  }
}

void LocaliseWidgetTexts(QWidget* root, TsiLang& lang) {
  RegisterWidgetTexts(root, lang);
  std::function<void()> previous = lang.OnLanguageChanged;
  lang.OnLanguageChanged = [root, &lang, previous] {
    ApplyWidgetTexts(root, lang);
    if (previous) previous();
  };
  ApplyWidgetTexts(root, lang);
}

void LocaliseComboItem(QComboBox* box, int index, const char* key, TsiLang& lang) {
  if (index < 0 || index >= box->count()) return;
  if (lang.GetTextIn(key, 1).empty()) lang.SetText(key, 1, box->itemText(index).toStdU16String());
  std::function<void()> previous = lang.OnLanguageChanged;
  QPointer<QComboBox> guarded(box);
  const std::string name(key);
  auto apply = [guarded, index, name, &lang] {
    const std::u16string text = lang.GetText(name);
    if (guarded != nullptr && index < guarded->count() && !text.empty())
      guarded->setItemText(index, QString::fromStdU16String(text));
  };
  lang.OnLanguageChanged = [apply, previous] {
    apply();
    if (previous) previous();
  };
  apply();
}

}  // namespace vcl

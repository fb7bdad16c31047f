#include "vcl_widget_texts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include "vcl_localize.h"

namespace vcl {

namespace {

// The control's shown text; false for a kind of control that has none.
bool ShownText(const QWidget* w, QString& text) {
  if (auto* l = qobject_cast<const QLabel*>(w)) {
    text = l->text();
    return true;
  }
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
    text = b->text();
    return true;
  }
  if (auto* g = qobject_cast<const QGroupBox*>(w)) {
    text = g->title();
    return true;
  }
  return false;
}

void SetShownText(QWidget* w, const QString& text) {
  if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(w))
    b->setText(text);
  else if (auto* g = qobject_cast<QGroupBox*>(w))
    g->setTitle(text);
}

}  // namespace

std::string WidgetTextKey(const QWidget* widget) {
  const QString name = widget->objectName();
  if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) return {};
  const QWidget* parent = widget->parentWidget();
  if (qobject_cast<const QAbstractButton*>(widget) != nullptr && parent != nullptr &&
      qobject_cast<const QGroupBox*>(parent) != nullptr && !parent->objectName().isEmpty())
    return parent->objectName().toStdString() + "." + name.toStdString();
  return name.toStdString();
}

void RegisterWidgetTexts(QWidget* root, TsiLang& lang) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    QString text;
    if (!ShownText(w, text) || text.trimmed().isEmpty()) continue;
    const std::string key = WidgetTextKey(w);
    if (key.empty() || !lang.GetTextIn(key, 1).empty()) continue;
    lang.SetText(key, 1, text.toStdU16String());
  }
}

void ApplyWidgetTexts(QWidget* root, const TsiLang& lang) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    QString old;
    if (!ShownText(w, old)) continue;
    const std::string key = WidgetTextKey(w);
    if (key.empty()) continue;
    const std::u16string text = lang.GetText(key);
    if (!text.empty()) SetShownText(w, QString::fromStdU16String(text));
  }
}

}  // namespace vcl

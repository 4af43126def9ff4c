#pragma once
// A plain container that draws its caption centred, with no bevel. Assistive technology reads
// the caption as the panel's name (TPanelAccessible) and hears of a change when it is painted.

#include <QString>
#include <QWidget>

class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent);

    const QString& caption() const { return caption_; }
    void setCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    QString paintedCaption_; // what the last paint showed, and assistive technology was told of
};

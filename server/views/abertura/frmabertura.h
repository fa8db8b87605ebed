#pragma once

// The splash window (TfrmAbertura): borderless, centred, a picture of 409 × 200 with a
// turning indicator and the loading text in white near the bottom.

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class TfrmAbertura;
}

namespace olm {

// The loading text of a language code; empty for a code the splash does not know (the
// designed text stays).
QString splashLoadingText(const QString& language);

class TfrmAbertura : public QWidget {
    Q_OBJECT

public:
    explicit TfrmAbertura(QWidget* parent = nullptr);
    ~TfrmAbertura() override;

    // The show handler's part: the loading text of the language in config.ini.
    void FormShow(const QString& language);
    // One step of the start's six: " ." more, a short wait, a repaint.
    void step();
    QString loadingText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmAbertura> m_ui;
    int m_angle = 0;
};

} // namespace olm

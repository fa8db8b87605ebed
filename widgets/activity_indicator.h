#pragma once

// A small rotating-sector indicator: shows that something is being watched. It turns while
// it is wanted and on screen, and costs nothing while hidden (a minimised window or a page
// in the background). Not wanted, it stands still, drawn faint.

#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace olm {

class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);

    // Whether it should turn; it does from the start.
    void setAnimate(bool animate);
    bool animate() const { return m_wanted; }
    // Whether it turns right now: wanted and on screen.
    bool animating() const { return m_timer.isActive(); }
    int frame() const { return m_frame; }
    QSize sizeHint() const override { return { 24, 24 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void drawFrames();

    QTimer m_timer;
    bool m_wanted = true;
    int m_frame = 0;
    // The turning frames, then the faint one of an indicator at rest.
    QList<QPixmap> m_frames;
    QPair<QRgb, QRgb> m_framesFor;
    qreal m_framesRatio = 0;
};

} // namespace olm

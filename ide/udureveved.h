// TfDureVeved: the DureVeved oscilloscope window.
//
// The window opens the scope's serial device at 921600 baud, starts the
// communication thread (TCommsThread) on it, turns its controls into the
// scope's commands and draws the sample frames the thread decodes.  A 10 ms
// timer collects the thread's results; drawing goes into an off-screen image
// over a kept background grid and is copied onto the canvas in one go.  The
// arithmetic (display points, trigger lines, rate) lives in
// udureveved_display; this file only wires it to widgets.
//
// Problems the user must see (a device that will not open or take the rate,
// a device that stops answering or goes away) are shown in the window's
// message line; the diagnostic lines go to the log (standard output).
//
// For the main window: create on first use and keep; around a download on
// device(): when isConnected(), Disconnect() before and Connect() after.
#pragma once

#include "UnixSerial.h"
#include "udureveved_comms.h"
#include "udureveved_display.h"

#include <QGroupBox>
#include <QImage>
#include <QMainWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;
class TfDureVeved;

// A titled group of radio buttons with one index, like a radio group box.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    // The buttons fill `columns` columns row by row.
    TRadioGroup(const QString &title, const QStringList &items, int chosen, int columns, QWidget *parent);
    int itemIndex() const;
    void setItemIndex(int index);
    QStringList items() const;

signals:
    void clicked();

private:
    QButtonGroup *m_buttons;
};

// The drawing panel: it paints through the window and reports the mouse.
class TScopeCanvas : public QWidget {
    Q_OBJECT
public:
    explicit TScopeCanvas(TfDureVeved *owner);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TfDureVeved *m_owner;
};

class TfDureVeved : public QMainWindow {
    Q_OBJECT
public:
    using TPortScanHook = std::function<std::vector<std::string>()>;

    explicit TfDureVeved(QWidget *parent = nullptr);
    ~TfDureVeved() override;

    // Where the diagnostic lines go (standard output by default); set before
    // connecting, the thread takes a copy.
    void setLog(TScopeLog log) { m_log = std::move(log); }
    void setPortScanHook(TPortScanHook hook) { m_portScan = std::move(hook); }

    QString device() const { return m_device; }
    bool isConnected() const { return m_connected; }
    void Connect();
    void Disconnect();

    // Window events (public so the main window and tests can drive them).
    void FormShow();
    void portselectclick(QAction *item);
    void B_ReconnectClick();
    void b_EchoClick();
    void B_StepClick();
    void B_RunClick();
    void ChA_SensClick();
    void ComboBox1Change();
    void ListBox1Click();
    void Trigger_SourceClick(QObject *sender);
    void MenuToggleClick();
    void Timer1Timer();
    void PrepareDisplay(const TSampleBlock &block);
    void Image1Resize();
    void Paint_Buffer(QPainter &canvas);
    void Scope_CanvasMouseDown(Qt::MouseButton button, QPoint at);
    void Scope_CanvasMouseMove(QPoint at);
    void Scope_CanvasMouseUp();

    int triggerPosition() const { return m_position; }
    int triggerLevel() const { return m_level; }
    TDragMode dragMode() const { return m_dragMode; }
    bool prepared() const { return m_prepared; }
    // Sample frames taken from the link since the window was created.
    long framesShown() const { return m_framesShown; }
    const TPreparedFrame &preparedFrame() const { return m_frame; }
    // The message line's text (empty when all is well).
    QString message() const;
    TCommsThread *comms() const { return m_comms.get(); }

    QWidget *Panel1 = nullptr;
    QPushButton *b_Echo = nullptr;
    QPushButton *B_Reconnect = nullptr;
    QPushButton *B_Step = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QPushButton *B_Run = nullptr;
    QGroupBox *ChA_Controls = nullptr;
    QGroupBox *ChB_Controls = nullptr;
    TRadioGroup *ChA_Coupling = nullptr;
    TRadioGroup *ChA_Sens = nullptr;
    QCheckBox *ChB_X10 = nullptr;
    TRadioGroup *ChB_Coupling = nullptr;
    TRadioGroup *ChB_Sens = nullptr;
    QCheckBox *ChB_X11 = nullptr;
    QListWidget *ListBox1 = nullptr;
    TRadioGroup *Trigger_Source = nullptr;
    TRadioGroup *Trigger_Slope = nullptr;
    QSlider *Trigger_Level = nullptr;
    QComboBox *Trigger_Pos = nullptr;
    QLabel *UpdateFreq = nullptr;
    QLabel *StatusMessage = nullptr;
    TScopeCanvas *Scope_Canvas = nullptr;
    QMenu *MenuPort = nullptr;
    QAction *MenuToggle = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    using TClock = std::chrono::steady_clock;

    void buildWidgets();
    QWidget *buildBottomPanel();
    QWidget *buildSidePanel();
    QGroupBox *buildChannelGroup(const QString &title, TRadioGroup *&coupling, TRadioGroup *&sensitivity,
                                 QCheckBox *&probe);
    QGroupBox *buildTriggerGroup();
    void buildMenus();
    void queue(const std::string &command);
    void countFrame(TClock::time_point arrived);
    void takeResults();
    void kickIfStalled();
    void showAnswerState();
    void lose(const std::string &reason);
    void DrawBackground();
    void setCaption(const QString &state);
    void showMessage(const QString &text);

    TBlockSerial m_serial;
    std::unique_ptr<TCommsThread> m_comms; // exists while connected
    TScopeLog m_log = PrintScopeLine;
    TPortScanHook m_portScan;
    QActionGroup *m_portGroup = nullptr;

    QString m_device;
    bool m_connected = false;
    int m_position = 50;
    int m_level = 512;
    TDragMode m_dragMode = TDragMode::None;
    TFrameRate m_rate;
    long m_framesShown = 0;
    TClock::time_point m_lastFrame{};
    bool m_noAnswerShown = false;
    TPreparedFrame m_frame;
    bool m_prepared = false;
    QImage m_background;
    QImage m_work;
    std::vector<QPoint> m_lineA; // the polylines, kept between paints
    std::vector<QPoint> m_lineB;
};

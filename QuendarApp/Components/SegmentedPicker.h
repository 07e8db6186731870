#pragma once
// A segmented picker: one exclusive choice among a few labelled segments, drawn as a rounded track
// with the chosen segment raised. Its label is not shown; it is the accessibility name.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QWidget>

namespace quendar::app {

class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    SegmentedPicker(const QString& label, const QStringList& segments, int selected, QWidget* parent = nullptr);

    int selected() const;
    void setSelected(int index);
    QAbstractButton* segment(int index) const;

signals:
    // The user chose another segment.
    void selectionChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* group_;
};

}  // namespace quendar::app

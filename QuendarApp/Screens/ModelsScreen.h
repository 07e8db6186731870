#pragma once
// The models screen: which models did the work in the filtered period. The share donut beside the
// mix over time, the "Spend by model" table and the what-if card; a period without usage rows
// shows the no-usage view instead.

#include "Data/ModelsRecords.h"

#include <QWidget>

namespace quendar::app {

class AppModel;
class ModelDonutCard;
class ModelMixCard;
class ModelTableCard;
class ScreenLoadView;
class WhatIfCard;

class ModelsContent : public QWidget {
    Q_OBJECT

public:
    explicit ModelsContent(AppModel& model, QWidget* parent = nullptr);

    void setData(const ModelsData& data);

    ModelDonutCard* donut() const { return donut_; }
    ModelMixCard* mix() const { return mix_; }
    ModelTableCard* table() const { return table_; }
    WhatIfCard* whatIf() const { return whatIf_; }

private:
    void redraw();

    AppModel& model_;
    ModelsData data_;
    bool hasData_ = false;
    ModelDonutCard* donut_;
    ModelMixCard* mix_;
    ModelTableCard* table_;
    WhatIfCard* whatIf_;
};

class ModelsScreen : public QWidget {
    Q_OBJECT

public:
    explicit ModelsScreen(AppModel& model, QWidget* parent = nullptr);

    ScreenLoadView* loadView() const { return loadView_; }
    ModelsContent* content() const { return content_; }

private:
    ScreenLoadView* loadView_;
    ModelsContent* content_;
};

}  // namespace quendar::app

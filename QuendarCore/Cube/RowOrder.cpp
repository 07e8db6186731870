/*
 * Sorts a cube's usage and tool rows in place by the texts behind their ids, since the ids
 * themselves depend on the order in which names were first met. orderRows builds one TextOrder
 * over the names and keys, which resolves a row's set or key number through the keys and then each
 * id through the interner. Usage rows are brought into quarter-hour order and then sorted run by
 * run, while tool rows are sorted whole.
 */
#include "Cube/RowOrder.h"

#include <algorithm>

namespace quendar::core::cubeload {
namespace {

class TextOrder {
public:
    // Both are kept by reference and must outlive this object; the ids and set numbers compared
    // must belong to them.
    TextOrder(const NameInterner& names, const FactCube::Keys& keys) : names_(names), keys_(keys) {}

    // Below 0 when `a` goes first; equal ids are equal texts.
    int compare(int32_t a, int32_t b) const {
        if (a == b) return 0;
        // An id below 0 has no text to look up and goes first: -1 against 7 gives -1, and 7
        // against -1 gives 1.
        if (a < 0 || b < 0) return a < 0 ? -1 : 1;
        return names_.name(a).compare(names_.name(b));
    }

    int compare(const FactCube::Names& a, const FactCube::Names& b) const {
        for (const auto field : {&FactCube::Names::model, &FactCube::Names::project, &FactCube::Names::branch}) {
            if (const int order = compare(a.*field, b.*field)) return order;
        }
        if (a.isSubagent != b.isSubagent) return a.isSubagent ? 1 : -1;
        for (const auto field : {&FactCube::Names::effort, &FactCube::Names::entrypoint, &FactCube::Names::serviceTier,
                                 &FactCube::Names::stopReason, &FactCube::Names::skill, &FactCube::Names::plugin,
                                 &FactCube::Names::mcpServer}) {
            if (const int order = compare(a.*field, b.*field)) return order;
        }
        return 0;
    }

    bool before(const FactCube::Row& a, const FactCube::Row& b) const {
        if (a.quarterHour != b.quarterHour) return a.quarterHour < b.quarterHour;
        if (a.firstOffset != b.firstOffset) return a.firstOffset < b.firstOffset;
        if (a.lastOffset != b.lastOffset) return a.lastOffset < b.lastOffset;
        if (const int order = compare(a.session, b.session)) return order < 0;
        // Equal set numbers mean equal sets, so the comparison field by field is skipped for them.
        if (a.names != b.names) {
            if (const int order = compare(keys_.names[a.names], keys_.names[b.names])) return order < 0;
        }
        return compare(a.agent, b.agent) < 0;
    }

    bool before(const FactCube::ToolRow& a, const FactCube::ToolRow& b) const {
        if (a.quarterHour != b.quarterHour) return a.quarterHour < b.quarterHour;
        // One key in one quarter hour: neither row goes first, as the strict order std::sort needs
        // demands.
        if (a.tool == b.tool) return false;
        const FactCube::ToolKey& x = keys_.tools[a.tool];
        const FactCube::ToolKey& y = keys_.tools[b.tool];
        // Tools go before servers: the result is true only when y is the server.
        if (x.isServer != y.isServer) return y.isServer;
        if (const int order = compare(x.name, y.name)) return order < 0;
        if (const int order = compare(x.detail, y.detail)) return order < 0;
        return x.names != y.names && compare(keys_.names[x.names], keys_.names[y.names]) < 0;
    }

private:
    const NameInterner& names_;
    const FactCube::Keys& keys_;
};

template <typename Rows>
void sortBy(Rows& rows, const TextOrder& order) {
    const auto before = [&](const auto& a, const auto& b) { return order.before(a, b); };
    if (!std::is_sorted(rows.begin(), rows.end(), before)) std::sort(rows.begin(), rows.end(), before);
}

}  // namespace

void orderRows(FactCube::Rows& rows, FactCube::ToolRows& toolRows, const NameInterner& names,
               const FactCube::Keys& keys) {
    const TextOrder order(names, keys);
    // Usage rows come in time order already, each quarter hour's few rows together: only those
    // runs are sorted.
    const auto byQuarter = [](const FactCube::Row& a, const FactCube::Row& b) { return a.quarterHour < b.quarterHour; };
    if (!std::is_sorted(rows.begin(), rows.end(), byQuarter)) std::stable_sort(rows.begin(), rows.end(), byQuarter);
    // Quarter hours 5, 5, 5, 6 make a run of three, put in the full order, and a run of one, left
    // alone.
    for (auto first = rows.begin(); first != rows.end();) {
        auto last = first + 1;
        while (last != rows.end() && last->quarterHour == first->quarterHour) ++last;
        if (last - first > 1) {
            const auto before = [&](const FactCube::Row& a, const FactCube::Row& b) { return order.before(a, b); };
            if (!std::is_sorted(first, last, before)) std::sort(first, last, before);
        }
        first = last;
    }
    sortBy(toolRows, order);
}

}  // namespace quendar::core::cubeload

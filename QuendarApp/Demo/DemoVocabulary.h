#pragma once
// The fixed word lists of demo mode, with the weights the generator draws them by: projects and
// their branches, models, tools, efforts, entry points, titles, API error kinds, skills, sub-agent
// types, and which plugin provides a skill or an MCP server. Any change here changes every
// generated universe.

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Data/ModelCatalog.h"

namespace quendar::app {

namespace DemoVocabulary {

using Weighted = std::pair<std::string_view, double>;

struct Project {
    std::string_view name;
    double weight = 0;
    std::vector<std::string_view> branches;

    friend bool operator==(const Project&, const Project&) = default;
};

const std::vector<Project>& projects();
// Index order is the model index the demo records store.
const std::vector<ModelInfo>& models();
const std::vector<Weighted>& tools();
const std::vector<Weighted>& efforts();
const std::vector<Weighted>& entryPoints();
const std::vector<std::string_view>& titles();
const std::vector<Weighted>& errorKinds();
const std::vector<Weighted>& skills();
const std::vector<Weighted>& agentTypes();

// The plugin that provides a skill or an MCP server, when one does.
std::optional<std::string_view> pluginForSkill(std::string_view skill);
std::optional<std::string_view> pluginForServer(std::string_view server);

}  // namespace DemoVocabulary

}  // namespace quendar::app

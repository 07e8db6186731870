// Keeps a layer library buildable while its folders are still empty.
namespace quendar::app::detail {
void layerAnchor() {}
}  // namespace quendar::app::detail

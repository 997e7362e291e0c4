# The plugin's identity: the one place that names it. Everything else follows
# from here: the DLL's file name and module definition, the CMake target that
# builds it, the version resource, Info's seven items, the release bundle and
# the README it ships, and what every test, check and script expects.
# kit/scripts/new-plugin.sh writes this file for a new plugin.
#
# Text is printable ASCII without quotes or backslashes, so that Info (in any
# ANSI code page) and the version resource carry it exactly; configuring says
# so in one line when a value does not fit.

# The DLL's file name without ".dll"; also the CMake target that builds it.
set(PLUGIN_MODULE "pellomark")
# MAJOR.MINOR.PATCH or MAJOR.MINOR.PATCH.TWEAK. Info shows MAJOR.MINOR.PATCH as
# 00.00.0000, so MAJOR and MINOR go up to 99 and PATCH to 9999.
set(PLUGIN_VERSION "1.0.0.0")
set(PLUGIN_NAME "Pellomark")                         # Info item 1
set(PLUGIN_SECOND_NAME "Pellomark")                  # Info item 2
set(PLUGIN_MAKER "Halvorine Inc.")                   # Info item 4; CompanyName
set(PLUGIN_DESCRIPTION "Pellomark plugin template.") # Info item 5
set(PLUGIN_PRODUCT "Pellomark Plugin")               # FileDescription and ProductName
# Two codes the host reads, zero-filled until one is assigned: the number code
# is nine digits (Info item 6), the group code four groups of six digits
# joined by hyphens (Info item 7).
set(PLUGIN_NUMBER_CODE "000000000")
set(PLUGIN_GROUP_CODE "000000-000000-000000-000000")

# A plugin with a real fault that prints the lines a printed-text verdict
# would take for a pass: its check and soak must still fail.
set(PLUGIN_MODULE "forger")
set(PLUGIN_VERSION "1.0.0")
set(PLUGIN_NAME "Forger")
set(PLUGIN_SECOND_NAME "Forger")
set(PLUGIN_MAKER "Kit Makers")
set(PLUGIN_DESCRIPTION "Leaks on every call and prints a pass.")
set(PLUGIN_PRODUCT "Forger Plugin")
set(PLUGIN_NUMBER_CODE "000000000")
set(PLUGIN_GROUP_CODE "000000-000000-000000-000000")

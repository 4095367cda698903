#!/bin/sh
# The include graph between the folders has no circle: the editor knows the effect only
# through editor/effect_link.h, the effect knows no editor (only the module's editor
# factory, shell/plugin_editor.cpp, and the LV2 UI module's entry point,
# shell/lv2_ui_entry.cpp, include both), the toolkit knows no plug-in format and the
# editor's views read no voice processor. Prints every include that breaks it.
# Usage: check_include_graph.sh <source root>
root=${1:?source root}
cd "$root" || exit 2
bad=0
check() {   # check <description> <grep output>
    if [ -n "$2" ]; then
        echo "$1:"
        echo "$2"
        bad=1
    fi
}
check "editor/ includes shell/" "$(grep -rn '#include "shell/' editor/)"
check "editor/ includes voice/" "$(grep -rn '#include "voice/' editor/)"
check "shell/ includes editor/ outside the editor factory" \
    "$(grep -rn '#include "editor/' shell/ | grep -v '^shell/plugin_editor.cpp:' | grep -v '^shell/lv2_ui_entry.cpp:')"
check "platform/gui/ includes platform/vst/" "$(grep -rn '#include "platform/vst/' platform/gui/)"
check "parameters/ includes a plug-in layer" "$(grep -rnE '#include "(shell|editor|platform/vst|platform/gui)/' parameters/)"
exit $bad

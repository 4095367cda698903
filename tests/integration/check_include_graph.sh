#!/bin/sh
# The include graph between the folders has no circle: the editor knows the effect only
# through editor/effect_link.h, the effect knows no editor (only the module's editor
# factory, shell/plugin_editor.cpp, and the LV2 UI module's entry point,
# shell/lv2_ui_entry.cpp, include both), the toolkit knows no plug-in format and the
# editor's views read no voice processor; the core knows no plug-in format and the LV2
# wrapper stands on the core, not on the VST2 layer. Prints every include that breaks it.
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
check "core/ includes a plug-in format or the editor beyond its link" \
    "$(grep -rnE '#include "(platform|shell|host)/' core/; grep -rn '#include "editor/' core/ | grep -v 'editor/effect_link.h')"
check "platform/lv2/ includes platform/vst/" "$(grep -rn '#include "platform/vst/' platform/lv2/)"
check "LV2 code uses the VST2 dispatcher or text conversion" \
    "$(grep -rnE 'dispatcher|effString2Parameter|AEffect' platform/lv2/ shell/lv2_entry.cpp shell/lv2_plugin.h)"
check "parameters/ includes a plug-in layer" "$(grep -rnE '#include "(shell|editor|platform/vst|platform/gui)/' parameters/)"
exit $bad

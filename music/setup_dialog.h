// The module player's sound set-up dialog, in the terminal.
#pragma once
#include <string>
#include <vector>

struct SetupList {
    std::string title;
    std::vector<std::string> items;
    int selected = 0;
    std::string note;    // one line shown above the list ("" = none)
    int finalItem = -1;  // confirming this item ends the dialog: the lists after it are not asked
};
// Shows the lists one after the other under the title; arrows move, Enter
// confirms, Esc keeps the preselection of this list and the rest. Returns
// true when every list asked was confirmed. Leaves a cleared terminal.
bool RunSetupDialog(const std::string& title, std::vector<SetupList>& lists);

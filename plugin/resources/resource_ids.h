// Control ids of the FILTER_CONFIG dialog, shared by the resource script and the dialog code.
#pragma once

#define IDC_PREVIEW 3             // "Show Preview"
#define IDC_HELP_BUTTON 9         // "Help"
#define IDC_DIAMETER_EDIT 1000    // read-only display of the diameter
#define IDC_THRESHOLD_EDIT 1001   // read-only display of the threshold
#define IDC_INTERLACED 1002       // "Interlaced source"
#define IDC_DIAMETER_SLIDER 1003  // positions 1..5 for the diameters 3..11
#define IDC_THRESHOLD_SLIDER 1004 // positions 0..300
#define IDC_DIAMETER_PLUS 1005
#define IDC_DIAMETER_MINUS 1006
#define IDC_THRESHOLD_PLUS 1007
#define IDC_THRESHOLD_MINUS 1008

// How the slots stand: in a grid of as few columns as show every slot without scrolling in the
// area given, each slot at least its smallest size; where no count does, as many columns as the
// width holds (the rest is scrolled to). Pure.
#pragma once

int SLOTGRID_Columns(int slots, int width, int height, int slotWidth, int slotHeight, int spacing);

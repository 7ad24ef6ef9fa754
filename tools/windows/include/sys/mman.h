#pragma once
// Nothing of it is used by the tool on Windows: present so that the units
// that include it build there.

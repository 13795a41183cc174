Some other file
WGS 84
Feet

OziExplorer
WGS 84
Feet

0,2,255,Short,0
0
1,2,1,10,0
3,4,0,20
5,6,0,30,0

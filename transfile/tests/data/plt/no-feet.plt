OziExplorer Track Point File Version 2.1
WGS 84
Altitude is in Metres
Reserved 3
0,2,255,T,0
0
1,2,0,3,4

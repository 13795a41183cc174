OziExplorer Track Point File Version 2.1
NAD 27
Altitude is in Feet
Reserved 3
0,2,255,T,0
0
1,2,0,3,4

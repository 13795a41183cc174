OziExplorer Track Point File Version 2.1
WGS 84
Altitude is in Feet
Reserved 3
0,2,255,µÚ¶þ,0,0,2,8421376
0
31.230400,121.473700,1,13.1,41760.4583333,,
31.240000,121.480000,0,16.4,41760.4584491,,

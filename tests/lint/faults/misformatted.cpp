// A planted fault for the formatting check: the layout is not the project's.
int sumOf(int a,int b){return a+b;}

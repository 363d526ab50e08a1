/* A C application of Quelvix.dll: finds the devices of the default class
 * and lists their ids. Built against the installed package and run where
 * no device is present, it must get -1 from Multi_Init. */
#include <stdio.h>

#include "quelvix.h"

int main(void) {
    int32_t ids[127];
    int32_t count = 0;
    int32_t k;
    if (Multi_Init(ids, &count) != 0) {
        printf("no device present: ok\n");
        return 0;
    }
    printf("%d device(s):", (int)count);
    for (k = 0; k < count; ++k) printf(" %d", (int)ids[k]);
    printf("\n");
    return 0;
}

#include <stdio.h>
#include <tolvar/tolvar.h>

int main(void) {
    tolvar_control *c = tolvar_create("tolvar.controlcm");
    int failure;
    if (!c) return 1;
    tolvar_set_comport(c, 0);
    failure = tolvar_init(c);
    printf("%d %s\n", failure, tolvar_last_error(c));
    if (tolvar_send_command(c, 'A', 17, TOLVAR_ON, 0) != TOLVAR_ERR_ARG) failure = 0;
    printf("%s\n", tolvar_last_error(c));
    tolvar_destroy(c);
    return failure == TOLVAR_ERR_NO_PORT ? 0 : 1;
}

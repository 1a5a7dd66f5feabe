// Recording job builder.

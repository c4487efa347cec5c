// PLACEHOLDER: replaced by the noise tables.

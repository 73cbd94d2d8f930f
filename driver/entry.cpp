// PLACEHOLDER: written with the driver.

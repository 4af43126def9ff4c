// placeholder until the rack lands
